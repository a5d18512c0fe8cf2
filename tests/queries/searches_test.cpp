// The searches through the link object: BuscarReferencia, BuscarDescripcion,
// BuscarImporte, ExisteReferencia, ExisteIva and LeerReferencia on the local
// books of a small posted fixture, and on the web road against the fake
// service (the exact request and the decoding of the reply).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "entries/posting_fixture.h"
#include "link/errors.h"
#include "platform/message_log.h"
#include "store/server_state.h"
#include "support/error_of.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

using testing_support::error_of;

constexpr std::uint32_t k50006 = kErrorBase + 50006;
constexpr std::uint32_t k50013 = kErrorBase + 50013;

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The fixture's journal (fiscal year 2013):
//   entry 1 10/01/13  4300001 D 150.5  "COBRO FACTURA 7"  ref FRA-12   VAT invoice A1234
//                     7000001 H 150.5  "Venta"            ref FRA-12
//   entry 2 15/02/13  5720001 D 150.5  "cobro parcial"    ref FRA-123
//                     4300001 H 150.5  "Área Ñandú"       ref COBRO
//   entry 3 05/03/13  4300001 D 150.5  "COBRO anulado"    ref FRA-12   VAT invoice B777
//                     7000001 H 150.5  "Venta anulada"    ref FRA-12   (cancelled)
//   entry 4 20/03/13  5720001 D 80     "Otro"             ref X
//                     7000001 H 80     "Otro"             ref X
class Searches : public testing_support::PostingFixture {
 protected:
  void SetUp() override {
    PostingFixture::SetUp();
    entry("10/01/13", "000001",
          {{"4300001", 1, 150.5, "COBRO FACTURA 7", "FRA-12"}, {"7000001", 2, 150.5, "Venta", "FRA-12"}});
    entry("15/02/13", "000002",
          {{"5720001", 1, 150.5, "cobro parcial", "FRA-123"}, {"4300001", 2, 150.5, "Área Ñandú", "COBRO"}});
    entry("05/03/13", "000003",
          {{"4300001", 1, 150.5, "COBRO anulado", "FRA-12"}, {"7000001", 2, 150.5, "Venta anulada", "FRA-12"}},
          "B777");
    entry("20/03/13", "000004", {{"5720001", 1, 80, "Otro", "X"}, {"7000001", 2, 80, "Otro", "X"}});
    ASSERT_EQ(e_->call("AnularAsiento", {Variant("05/03/13"), Variant("000003")}).to_int16(), 0);
  }

  struct Line {
    const char* account;
    int side;
    double amount;
    const char* description;
    const char* reference;
  };
  void entry(const char* date, const char* number, const std::vector<Line>& lines,
             const char* invoice = nullptr) {
    e_->let("Fecha", {Variant(date)});
    s().numero_trabajo = number;
    for (const Line& l : lines) {
      e_->call("AñadirApunte", {Variant(l.account), Variant(l.description),
                                Variant(static_cast<std::uint8_t>(l.side)), Variant(l.amount), Variant("1"),
                                Variant(std::int16_t{0}), Variant("000"), Variant(l.reference)});
    }
    if (invoice != nullptr) iva(invoice, "01", 100, 121);
    if (std::string(number) == "000001") iva("A1234", "01", 100, 121);
    const std::optional<AutomationError> err = grabar();
    // A VAT line whose total differs from the lines raises 50007 after
    // everything was written; the invoice numbers are what matter here.
    ASSERT_TRUE(!err || err->number() == kErrorBase + 50007) << err->description();
  }

  bool call(const char* member, std::vector<Variant> args) { return e_->call(member, args).to_bool(); }
  std::int32_t count() { return e_->get("ContadorExtracto").to_int32(); }
  ObjectRef line(std::int32_t i) { return e_->call("Extracto", {Variant(i)}).to_object(); }
  // (entry, account, description) of every line found, trimmed.
  using Found = std::vector<std::tuple<std::string, std::string, std::string>>;
  Found found() {
    Found out;
    for (std::int32_t i = 1; i <= count(); ++i) {
      out.emplace_back(line(i)->get("Asiento").to_text(), rtrim(line(i)->get("Cuenta").to_text()),
                       rtrim(line(i)->get("Descripción").to_text()));
    }
    return out;
  }
};

TEST_F(Searches, ReferenceIsMatchedWholeOnItsKeyAndCancelledLinesAreLeftOut) {
  ASSERT_TRUE(call("BuscarReferencia", {Variant("FRA-12")}));
  EXPECT_EQ(found(), (Found{{"000001", "4300001", "COBRO FACTURA 7"}, {"000001", "7000001", "Venta"}}));
  // The balance runs over the lines found, from 0.
  EXPECT_DOUBLE_EQ(line(1)->get("Saldo").to_double(), 150.5);
  EXPECT_DOUBLE_EQ(line(2)->get("Saldo").to_double(), 0);
  EXPECT_EQ(rtrim(line(1)->get("Referencia").to_text()), "FRA-12");
  EXPECT_GT(line(1)->get("REGISTRO").to_int32(), 0);
  // Case option: no effect.
  ASSERT_TRUE(call("BuscarReferencia", {Variant("FRA-12"), Variant(true)}));
  EXPECT_EQ(count(), 2);
  // A part of a reference is not the reference; a miss empties the results.
  EXPECT_FALSE(call("BuscarReferencia", {Variant("FRA-1")}));
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(call("BuscarReferencia", {Variant("fra-12")}));
  EXPECT_FALSE(call("BuscarReferencia", {Variant("")}));
  ASSERT_TRUE(call("BuscarReferencia", {Variant("FRA-123")}));
  EXPECT_EQ(found(), (Found{{"000002", "5720001", "cobro parcial"}}));
}

TEST_F(Searches, ExisteReferenciaGivesTheEntryNumber) {
  struct Case {
    const char* reference;
    std::int32_t entry;
  };
  const Case cases[] = {{"FRA-12", 1}, {"FRA-123", 2}, {"X", 4}, {"FRA-1", 0}, {"NADA", 0}, {"", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(e_->call("ExisteReferencia", {Variant(c.reference)}).to_int32(), c.entry) << c.reference;
  }
}

TEST_F(Searches, DescriptionAnywhereInTheFieldWithCaseFoldingWhenAsked) {
  struct Case {
    const char* text;
    bool ignore_case;
    Found expected;
  };
  const Case cases[] = {
      {"cobro", false, {{"000002", "5720001", "cobro parcial"}}},
      // Case ignored: both, but not the line whose reference is COBRO, nor
      // the cancelled "COBRO anulado".
      {"cobro", true, {{"000001", "4300001", "COBRO FACTURA 7"}, {"000002", "5720001", "cobro parcial"}}},
      {"COBRO", false, {{"000001", "4300001", "COBRO FACTURA 7"}}},
      {"FACTURA 7", false, {{"000001", "4300001", "COBRO FACTURA 7"}}},
      // Accented letters fold too.
      {"área ñandú", true, {{"000002", "4300001", "Área Ñandú"}}},
      {"área ñandú", false, {}},
      // Text of the reference field or of the next field is not a hit.
      {"FRA-12", true, {}},
      {"anulad", true, {}},
      // A character the files cannot hold is in no description.
      {"☃", true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("BuscarDescripcion", {Variant(c.text), Variant(c.ignore_case)}), !c.expected.empty())
        << c.text;
    EXPECT_EQ(found(), c.expected) << c.text << " " << c.ignore_case;
  }
}

TEST_F(Searches, AmountMatchedOnEitherSide) {
  const Found both_sides = {{"000001", "4300001", "COBRO FACTURA 7"},
                            {"000001", "7000001", "Venta"},
                            {"000002", "5720001", "cobro parcial"},
                            {"000002", "4300001", "Área Ñandú"}};
  for (double amount : {150.5, -150.5}) {
    ASSERT_TRUE(call("BuscarImporte", {Variant(amount)})) << amount;
    EXPECT_EQ(found(), both_sides) << amount;
  }
  ObjectRef debit = line(1), credit = line(2);
  EXPECT_EQ(debit->get("Debe").to_double(), 150.5);
  EXPECT_EQ(credit->get("Importe").to_double(), -150.5);
  EXPECT_EQ(credit->get("Haber").to_double(), 150.5);
  EXPECT_DOUBLE_EQ(line(4)->get("Saldo").to_double(), 0);
  ASSERT_TRUE(call("BuscarImporte", {Variant(80.0)}));
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(call("BuscarImporte", {Variant(150.49)}));
  EXPECT_EQ(count(), 0);
  // Cancelled lines hold 0: they are not lines of amount 0.
  EXPECT_FALSE(call("BuscarImporte", {Variant(0.0)}));
}

TEST_F(Searches, ExisteIvaGivesTheRecordOfAnInvoiceNumberThatHoldsTheText) {
  abrir();
  std::vector<std::string> invoices;  // by record number - 1
  for (const Slots& r : registros(tabla::kIva)) invoices.push_back(f(tabla::kIva, r, 5));
  cerrar();
  const auto record_of = [&](const std::string& invoice) {
    for (std::size_t i = 0; i < invoices.size(); ++i)
      if (invoices[i] == invoice) return static_cast<std::int32_t>(i + 1);
    return std::int32_t{0};
  };
  ASSERT_GT(record_of("A1234"), 0);
  struct Case {
    const char* text;
    std::int32_t record;
  };
  const Case cases[] = {
      {"A1234", record_of("A1234")},
      {"123", record_of("A1234")},  // containment, not equality
      {"a1234", 0},                 // case counts
      {"B777", 0},                  // the cancelled entry's invoice
      {"999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(e_->call("ExisteIva", {Variant(c.text)}).to_int32(), c.record) << c.text;
  }
}

TEST_F(Searches, NoCompanyAndLeerReferenciaRaise) {
  ASSERT_TRUE(call("BuscarImporte", {Variant(80.0)}));
  EXPECT_EQ(error_of([&] { e_->call("LeerReferencia", {Variant("FRA-12")}); }), k50013);
  try {
    e_->call("LeerReferencia", {Variant("FRA-12")});
  } catch (const AutomationError& err) {
    EXPECT_EQ(err.description(), "Esta opción no está activada");
  }
  e_->call("CerrarEmpresa");
  for (const char* member : {"BuscarReferencia", "BuscarDescripcion", "ExisteReferencia", "ExisteIva"}) {
    EXPECT_EQ(error_of([&] { e_->call(member, {Variant("FRA-12")}); }), k50006) << member;
  }
  EXPECT_EQ(error_of([&] { e_->call("BuscarImporte", {Variant(80.0)}); }), k50006);
  // LeerReferencia runs no prologue.
  EXPECT_EQ(error_of([&] { e_->call("LeerReferencia", {Variant("FRA-12")}); }), k50013);
  EXPECT_EQ(count(), 2);
}

// The web road: a logged-in link object against the fake service.
class SearchesWeb : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"searches_web"};
  testing_support::FakeWebService web;
  std::shared_ptr<Enlace> e = create_enlace();
  LinkState& s = e->state();

  void SetUp() override {
    set_message_echo(false);
    server_state().digitos_moneda = 2;
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
    s.codigo_empresa = "01";
    s.empresa_web = "Demo";
    web.clear_requests();
  }
  void TearDown() override { set_message_echo(true); }

  std::string item(const char* name) {
    auto r = web.last_command("BUSCAR");
    if (!r) return "(no BUSCAR)";
    return r->element(name).value_or("(none)");
  }
};

const char* const kLines =
    "1\t2\t3\t4\t5\t6\t22\n"
    "A30115\t4300001\t000012\tCOBRO FACTURA 7\t1\t150.5\tFRA-12\n"
    "A30116\t5720001\t000013\tcobro parcial\t2\t-150.5\tFRA-123\n";

TEST_F(SearchesWeb, TheThreeSearchesSendTheirFilterOnTheJournalAndDecodeTheLines) {
  struct Case {
    const char* member;
    Variant argument;
    const char* filter;
  };
  const Case cases[] = {
      {"BuscarReferencia", Variant("FRA-1"), "REFERENCIA LIKE *FRA-1*"},
      {"BuscarDescripcion", Variant("cobro"), "DESCRIPCION LIKE *cobro*"},
      {"BuscarImporte", Variant(150.5), "ABS(IMPORTE)=  150.5"},
      {"BuscarImporte", Variant(-150.5), "ABS(IMPORTE)= -150.5"},
  };
  for (const Case& c : cases) {
    web.answer_commands({{"BUSCAR", kLines}});
    s.extract_balance = 99;  // every search starts the balance again
    ASSERT_TRUE(e->call(c.member, {c.argument}).to_bool()) << c.member;
    EXPECT_EQ(item("FILTER"), escapar_xml(c.filter)) << c.member;
    EXPECT_EQ(item("ARCHIVO"), "") << c.member;
    ASSERT_EQ(e->get("ContadorExtracto").to_int32(), 2);
    ObjectRef second = e->call("Extracto", {Variant(2)}).to_object();
    EXPECT_EQ(second->get("Cuenta").to_text(), "5720001");
    EXPECT_EQ(second->get("Referencia").to_text(), "FRA-123");
    EXPECT_EQ(second->get("Haber").to_double(), 150.5);
    EXPECT_DOUBLE_EQ(second->get("Saldo").to_double(), 0);
  }
  // A reply of no lines: false and nothing in the results.
  web.answer_commands({{"BUSCAR", "1\t2\t3\t4\t5\t6\t22\n"}});
  EXPECT_FALSE(e->call("BuscarDescripcion", {Variant("nada"), Variant(true)}).to_bool());
  EXPECT_EQ(e->get("ContadorExtracto").to_int32(), 0);
  web.answer_commands({{"BUSCAR", "Error: filtro"}});
  EXPECT_EQ(error_of([&] { e->call("BuscarReferencia", {Variant("X")}); }), k50013);
}

TEST_F(SearchesWeb, ExisteReferenciaReadsTheEntryOfTheFirstRow) {
  web.answer_commands({{"BUSCAR", "22\t3\t2\nFRA-12\t000012\t4300001\nFRA-12\t000014\t7000001\n"}});
  EXPECT_EQ(e->call("ExisteReferencia", {Variant("FRA-12")}).to_int32(), 12);
  EXPECT_EQ(item("FILTER"), "REFERENCIA=FRA-12");
  EXPECT_EQ(item("ARCHIVO"), "EXTRA");
  // An empty reference sends no filter.
  web.answer_commands({{"BUSCAR", "22\t3\n"}});
  EXPECT_EQ(e->call("ExisteReferencia", {Variant("")}).to_int32(), 0);
  EXPECT_EQ(item("FILTER"), "");
  web.answer_commands({{"BUSCAR", ""}});
  EXPECT_EQ(e->call("ExisteReferencia", {Variant("NADA")}).to_int32(), 0);
  // An entry number no whole number can hold.
  web.answer_commands({{"BUSCAR", "3\n99999999999\n"}});
  EXPECT_EQ(error_of([&] { e->call("ExisteReferencia", {Variant("X")}); }), 6u);
  web.answer_commands({{"BUSCAR", "ERROR no existe"}});
  EXPECT_EQ(error_of([&] { e->call("ExisteReferencia", {Variant("X")}); }), k50013);
}

TEST_F(SearchesWeb, ExisteIvaCountsTheRowsOfTheReply) {
  struct Case {
    const char* reply;
    std::int32_t rows;
  };
  const Case cases[] = {
      {"5\t1\nA1234\t4300001\nA12345\t4300002\n", 2},
      {"5\t1\nA1234\t4300001", 1},  // no final line feed: the row still counts
      {"5\t1\n", 0},
      {"", 0},  // never -1
  };
  for (const Case& c : cases) {
    web.answer_commands({{"BUSCAR", c.reply}});
    EXPECT_EQ(e->call("ExisteIva", {Variant("123")}).to_int32(), c.rows) << c.reply;
    EXPECT_EQ(item("FILTER"), "FACTURA No.=123");
    EXPECT_EQ(item("ARCHIVO"), "IVA01");
  }
  web.answer_commands({{"BUSCAR", "error sin permiso"}});
  EXPECT_EQ(error_of([&] { e->call("ExisteIva", {Variant("123")}); }), k50013);
}

TEST_F(SearchesWeb, LeerReferenciaNamesTheService) {
  try {
    e->call("LeerReferencia", {Variant("X")});
    ADD_FAILURE() << "LeerReferencia did not raise";
  } catch (const AutomationError& err) {
    EXPECT_EQ(err.number(), k50013);
    EXPECT_EQ(err.description(), "Esta opción no está disponible con enlace a " + nombre_servidor_web(s));
  }
  EXPECT_FALSE(web.last_command("BUSCAR"));
}

}  // namespace
}  // namespace brivane
