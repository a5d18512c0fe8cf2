// Two link objects of one process on different companies, used in turn:
// each operation reaches only its own company's files. Nothing of the
// process names "the" company; each object hands the store its own place.
//
// The companies are told apart once by folder alone (same code "01" in two
// folders) and once by code alone (codes "01" and "02" in one folder), so
// that a store call that took either part from the wrong company would
// write or read the other's files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "link/store_failures.h"
#include "platform/blanks.h"
#include "store/table_reader.h"

namespace brivane::testing_support {
namespace {

constexpr int kP = tabla::kPlan;
constexpr int kE = tabla::kApuntes;

class TwoCompanies : public PostingFixture {
 protected:
  struct Company {
    std::shared_ptr<Enlace> link;
    std::string customer, sales;  // the accounts only this company posts to
  };

  void SetUp() override {
    PostingFixture::SetUp();  // "Libros", code 01, in datos/
    other_folder_ = create_and_open(other_, (root_ / "otros" / "Otros").string() + ".BVT");
    create_and_open(third_, "Tercera");
    companies_ = {{e_, "4300001", "7000001"}, {other_, "4300002", "7000002"}, {third_, "4300003", "7000003"}};
  }
  void TearDown() override {
    for (auto* link : {&other_, &third_}) {
      if (*link) cerrar_tablas((*link)->state(), true);
      link->reset();
    }
    PostingFixture::TearDown();
  }

  // Creates company `name` through AbrirEmpresa's "/C" on a new link
  // object and opens it there; returns the company's folder.
  std::string create_and_open(std::shared_ptr<Enlace>& link, const std::string& name) {
    std::filesystem::create_directories(root_ / "otros");
    link = create_enlace();
    std::vector<Variant> args{Variant(name), Variant("/C /A:13 /N:12000")};
    link->invoke("AbrirEmpresa", InvokeKind::Method, args);
    link->call("AbrirEmpresa", {args[1], Variant("")});
    return link->state().carpeta_empresa;
  }

  // One two-line entry of `amount` on the company's own accounts.
  static void post(const Company& c, const std::string& numero, double amount) {
    c.link->let("Fecha", {Variant("15/03/13")});
    c.link->let("Número", {Variant(numero)});
    for (auto [cuenta, tipo] : {std::pair{c.customer, 1}, std::pair{c.sales, 2}}) {
      c.link->call("AñadirApunte", {Variant(cuenta), Variant("Venta " + numero),
                                    Variant(static_cast<std::uint8_t>(tipo)), Variant(amount),
                                    Variant("1"), Variant(std::int16_t{0}), Variant("000"), Variant(""),
                                    Variant(""), Variant("")});
    }
    ASSERT_EQ(c.link->call("GrabarAsiento").to_int16(), 0);
  }

  std::shared_ptr<Enlace> other_, third_;
  std::string other_folder_;
  std::vector<Company> companies_;
};

TEST_F(TwoCompanies, PlacesDifferByFolderAloneAndByCodeAlone) {
  const CompanyPlace libros = s().company_place();
  const CompanyPlace otros = other_->state().company_place();
  const CompanyPlace tercera = third_->state().company_place();
  EXPECT_EQ(otros.code, libros.code);
  EXPECT_NE(otros.folder, libros.folder);
  EXPECT_EQ(tercera.folder, libros.folder);
  EXPECT_NE(tercera.code, libros.code);
}

TEST_F(TwoCompanies, EntriesPostedInTurnLandInTheirOwnCompany) {
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < companies_.size(); ++k) {
      post(companies_[k], "00000" + std::to_string(7 + round), 100.0 * static_cast<double>(k + 1) + round);
    }
  }

  for (std::size_t k = 0; k < companies_.size(); ++k) {
    const Company& c = companies_[k];
    LinkState& ls = c.link->state();
    SCOPED_TRACE(ls.archivo_empresa);
    comprobar_empresa(ls);
    raise_if_failed(AbrirTablasEmpresa(ls.company_place(), 1));
    // The journal holds this company's four lines and nothing else.
    std::set<std::string> accounts;
    double debit = 0;
    for (const Slots& line : registros(kE)) {
      accounts.insert(f(kE, line, 2));
      if (f(kE, line, 5) == "1") debit += d(kE, line, 6);
    }
    EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{kE})), 4);
    EXPECT_EQ(accounts, (std::set<std::string>{c.customer, c.sales}));
    const double base = 100.0 * static_cast<double>(k + 1);
    EXPECT_EQ(debit, base + base + 1);
    // The chart holds only its own accounts, with their March totals.
    for (const Company& any : companies_) {
      EXPECT_EQ(buscar(kP, any.customer) > 0, &any == &c) << any.customer;
    }
    EXPECT_EQ(periodo(kP, buscar(kP, c.customer), 12, 3), base + base + 1);
    EXPECT_TRUE(comprobar_libros(ls.archivo_empresa).empty());
    cerrar_tablas(ls, false);
  }
}

TEST_F(TwoCompanies, QueriesAndIdentifiersInTurnSeeOnlyTheirOwnCompany) {
  for (std::size_t k = 0; k < companies_.size(); ++k) post(companies_[k], "000007", 10.0 * static_cast<double>(k + 1));

  // The same entry number in every company, a different identifier each.
  for (std::size_t k = 0; k < companies_.size(); ++k) {
    companies_[k].link->let("Guid", {Variant("000007"), Variant("{G" + std::to_string(k) + "}")});
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < companies_.size(); ++k) {
      const Company& c = companies_[k];
      SCOPED_TRACE(c.link->state().archivo_empresa);
      EXPECT_EQ(c.link->get("Guid", {Variant("000007")}).to_text(), "{G" + std::to_string(k) + "}");
      for (const Company& any : companies_) {
        EXPECT_EQ(c.link->call("LeerPlan", {Variant(any.customer)}).to_bool(), &any == &c) << any.customer;
      }
    }
  }
  // Each identifier table is its company's own file.
  for (std::size_t k = 0; k < companies_.size(); ++k) {
    TableReader reader;
    raise_if_failed(reader.Open(companies_[k].link->state().company_place().data_file("GUID1")));
    raise_if_failed(reader.MoveFirst());
    ASSERT_FALSE(value_or_raise(reader.AtEnd()));
    const std::string guid = value_or_raise(reader.GetField(2)).to_text();
    EXPECT_EQ(trim_spaces(guid), "{G" + std::to_string(k) + "}");
    raise_if_failed(reader.MoveNext());
    EXPECT_TRUE(value_or_raise(reader.AtEnd()));
    raise_if_failed(reader.Close());
  }
}

}  // namespace
}  // namespace brivane::testing_support
