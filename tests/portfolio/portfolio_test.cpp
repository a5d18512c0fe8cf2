// The portfolio on the local road, through the link object: items posted
// by two entries, then read under each criterion alone and combined, marked
// and cancelled, with the counts the calls return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entries/posting_fixture.h"
#include "link/errors.h"
#include "support/error_of.h"

namespace brivane {
namespace {

using testing_support::error_of;

// The five filters the portfolio members take, in their argument order. An empty field leaves that
// filter off.
struct Criteria {
  std::string cartera, desde, hasta, cuenta, asiento;
  std::vector<Variant> args() const {
    return {Variant(cartera), Variant(desde), Variant(hasta), Variant(cuenta), Variant(asiento)};
  }
};

// Only trailing spaces are stripped before marks and codes are compared.
std::string trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Each test starts with four items: 100 CA due 01/04/13, 200 BANCO1 due 15/04/13 and 300 CA due
// 01/05/13 in entry 000007, and 400 CA due 20/04/13 for 4000001 in entry 000008.
class Portfolio : public testing_support::PostingFixture {
 protected:
  void SetUp() override {
    PostingFixture::SetUp();
    // Entry 000007 of 15/03/13: three items; entry 000008: one more.
    apunte("4300001", 1, 600);
    apunte("7000000", 2, 600);
    efecto("01/04/13", "4300001", "CA", 100);
    efecto("15/04/13", "4300001", "BANCO1", 200);
    efecto("01/05/13", "4300002", "CA", 300);
    ASSERT_EQ(numero(grabar()), 0u);
    s().numero_trabajo = "000008";
    apunte("4000001", 2, 400);
    apunte("6000000", 1, 400);
    efecto("20/04/13", "4000001", "CA", 400);
    ASSERT_EQ(numero(grabar()), 0u);
  }

  void efecto(const std::string& vence, const std::string& cuenta, const std::string& cartera,
              double importe) {
    // The notes are "Notas " plus the portfolio code, which the field test reads back.
    e_->call("AñadirCartera", {Variant(vence), Variant(cuenta), Variant(cartera),
                               Variant("Notas " + cartera), Variant(importe)});
  }

  ObjectRef leer(const Criteria& c) { return e_->call("LeerCartera", c.args()).to_object(); }

  // The amounts of the items LeerCartera returns, in its order.
  std::vector<double> importes(const Criteria& c) {
    ObjectRef items = leer(c);
    std::vector<double> out;
    const std::int32_t n = items->get("Count").to_int32();
    // Items are numbered from 1 to Count.
    for (std::int32_t i = 1; i <= n; ++i) {
      out.push_back(items->call("Item", {Variant(i)}).to_object()->get("Importe").to_double());
    }
    return out;
  }
  std::vector<std::string> marcas(const Criteria& c) {
    ObjectRef items = leer(c);
    std::vector<std::string> out;
    const std::int32_t n = items->get("Count").to_int32();
    for (std::int32_t i = 1; i <= n; ++i) {
      out.push_back(
          trimmed(items->call("Item", {Variant(i)}).to_object()->get("Marca").to_text()));
    }
    return out;
  }
  // The mark goes before the five filters; the call returns how many items it marked.
  std::int32_t marcar(const std::string& marca, const Criteria& c) {
    std::vector<Variant> a = c.args();
    a.insert(a.begin(), Variant(marca));
    return e_->call("MarcarCartera", a).to_int32();
  }
  std::int32_t anular(const Criteria& c) { return e_->call("AnularCartera", c.args()).to_int32(); }
};

TEST_F(Portfolio, EachCriterionAloneAndCombinedSelectsItsItems) {
  struct Case {
    const char* what;
    Criteria c;
    std::vector<double> expected;
  };
  // Both date bounds include the given day, so 15/04/13 keeps the 200 item in both directions.
  // Results are not sorted by due date: 300 comes before 400.
  const Case cases[] = {
      {"no criteria", {}, {100, 200, 300, 400}},
      {"cartera", {.cartera = "CA"}, {100, 300, 400}},
      {"from a due date", {.desde = "15/04/13"}, {200, 300, 400}},
      {"up to a due date", {.hasta = "15/04/13"}, {100, 200}},
      {"between two due dates", {.desde = "10/04/13", .hasta = "25/04/13"}, {200, 400}},
      {"a due date in stored form", {.desde = "B30420"}, {300, 400}},
      {"account", {.cuenta = "4300001"}, {100, 200}},
      {"entry", {.asiento = "000008"}, {400}},
      {"cartera and account", {.cartera = "CA", .cuenta = "4300001"}, {100}},
      {"all five",
       {.cartera = "CA", .desde = "01/04/13", .hasta = "30/04/13", .cuenta = "4300001",
        .asiento = "000007"},
       {100}},
      {"nothing matches", {.cuenta = "4399999"}, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(importes(k.c), k.expected) << k.what;
}

TEST_F(Portfolio, ItemsCarryEveryFieldAndEachReadIsANewCollection) {
  ObjectRef first = leer({.cuenta = "4000001"});
  ASSERT_EQ(first->get("Count").to_int32(), 1);
  ObjectRef item = first->call("Item", {Variant(1)}).to_object();
  EXPECT_EQ(trimmed(item->get("cartera").to_text()), "CA");
  EXPECT_EQ(trimmed(item->get("Cuenta").to_text()), "4000001");
  EXPECT_EQ(item->get("FechaVencimiento").to_text(), "B30420");  // as stored
  EXPECT_EQ(trimmed(item->get("NOTAS").to_text()), "Notas CA");
  EXPECT_EQ(item->get("Importe").to_double(), 400);
  EXPECT_EQ(item->get("Fecha").to_text(), "B30315");
  EXPECT_EQ(item->get("Asiento").to_text(), "000008");
  // The entry builder's portfolio results are not touched.
  EXPECT_EQ(e_->get("ContadorCartera").to_int32(), 0);

  ObjectRef second = leer({.cuenta = "4000001"});
  // second was read before this change and still shows 400, so collections do not share items.
  item->let("Importe", {Variant(1.0)});
  EXPECT_EQ(second->call("Item", {Variant(1)}).to_object()->get("Importe").to_double(), 400);
}

TEST_F(Portfolio, MarcarCarteraMarksTheSelectionAndCountsIt) {
  EXPECT_EQ(marcar("X", {.cuenta = "4300001"}), 2);
  EXPECT_EQ(marcas({}), (std::vector<std::string>{"X", "X", "", ""}));
  // "-1" is written like any mark on this road.
  EXPECT_EQ(marcar("-1", {.cartera = "CA", .desde = "20/04/13"}), 2);
  EXPECT_EQ(marcas({}), (std::vector<std::string>{"X", "X", "-1", "-1"}));
  EXPECT_EQ(marcar("Z", {.asiento = "000099"}), 0);
  EXPECT_EQ(marcar("", {.asiento = "000008"}), 1);  // an empty mark clears it
  EXPECT_EQ(marcas({}), (std::vector<std::string>{"X", "X", "-1", ""}));
}

TEST_F(Portfolio, AnularCarteraDeletesTheSelectionAndCountsIt) {
  // A filter that matches nothing deletes nothing, returns 0 and leaves all four items.
  EXPECT_EQ(anular({.cuenta = "4399999"}), 0);
  EXPECT_EQ(importes({}), (std::vector<double>{100, 200, 300, 400}));
  EXPECT_EQ(anular({.cartera = "CA"}), 3);
  EXPECT_EQ(importes({}), (std::vector<double>{200}));
  // Each call returns only the count it deleted, so a repeat on an empty portfolio gives 0.
  EXPECT_EQ(anular({}), 1);
  EXPECT_TRUE(importes({}).empty());
  EXPECT_EQ(anular({}), 0);
}

TEST_F(Portfolio, AFilterTheReaderRefusesChangesNothing) {
  // A value holding " and " splits into a term without an operator.
  EXPECT_EQ(error_of([&] { marcar("X", {.cuenta = "43 and 44"}); }), 5u);
  EXPECT_EQ(error_of([&] { anular({.cuenta = "43 and 44"}); }), 5u);
  // Neither refused call left a mark, so the filter is refused before any item changes.
  EXPECT_EQ(marcas({}), (std::vector<std::string>{"", "", "", ""}));
}

TEST_F(Portfolio, NoOpenCompanyRaises50006) {
  // With the tables closed, each member raises kErrorBase + 50006; MarcarCartera is given its
  // required mark argument.
  cerrar_tablas(s(), true);
  for (const char* op : {"LeerCartera", "AnularCartera"}) {
    EXPECT_EQ(error_of([&] { e_->call(op); }), kErrorBase + 50006) << op;
  }
  EXPECT_EQ(error_of([&] { e_->call("MarcarCartera", {Variant("X")}); }), kErrorBase + 50006);
}

}  // namespace
}  // namespace brivane
