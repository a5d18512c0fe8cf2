// Budgets: CrearPresupuesto and ModificarPresupuesto on the local road (the
// record and its twelve months) and the web road's update terms.
#include <gtest/gtest.h>

#include "masterdata_fixture.h"
#include "support/fake_web_service.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

using testing_support::error_of;
using testing_support::kBase;

// Table read directly by the helpers below and passed to live().
constexpr int kB = tabla::kPresupuestos;

// Calls the budget members through the link and reads the twelve monthly amounts of a record
// straight from the store.
class Budgets : public testing_support::MasterdataFixture {
 protected:
  // Level and flag are appended only when given, so a call without them sends just two arguments.
  bool crear(const std::string& cuenta, const std::string& titulo, const char* nivel = nullptr,
             const char* analitica = nullptr) {
    std::vector<Variant> args = {Variant(cuenta), Variant(titulo)};
    if (nivel) args.push_back(Variant(nivel));
    if (analitica) args.push_back(Variant(analitica));
    return e_->call("CrearPresupuesto", args).to_bool();
  }
  bool modificar(const std::string& cuenta, std::int32_t mes, double importe) {
    return e_->call("ModificarPresupuesto", {Variant(cuenta), Variant(mes), Variant(importe)}).to_bool();
  }
  // The twelve months of budget `code`.
  std::vector<double> months(const std::string& code) {
    abrir();
    const std::int32_t r = buscar(kB, code);
    std::vector<double> out;
    // The r > 0 guard returns an empty vector for a missing budget. Months come from the slots of
    // field 3, month 1 being slot 0.
    for (int m = 0; m < 12 && r > 0; ++m) out.push_back(periodo(kB, r, 3, m));
    cerrar();
    return out;
  }
};

TEST_F(Budgets, CreationWritesTheRecordAndAResetKeepsOnlyTheCode) {
  EXPECT_TRUE(crear("6000001", "Compras"));
  EXPECT_TRUE(crear("7000001", "Ventas", "3", "1"));
  auto recs = live(kB, {1, 2, 4, 5});
  ASSERT_EQ(recs.size(), 2u);
  // Without level and flag, fields 4 and 5 are stored as "0".
  EXPECT_EQ(recs[0], (std::map<int, std::string>{{1, "6000001"}, {2, "Compras"}, {4, "0"}, {5, "0"}}));
  EXPECT_EQ(recs[1], (std::map<int, std::string>{{1, "7000001"}, {2, "Ventas"}, {4, "3"}, {5, "1"}}));
  EXPECT_EQ(months("6000001"), std::vector<double>(12, 0.0));

  // Month 1 lands in slot 0 and month 12 in slot 11; the other ten months stay at 0.
  ASSERT_TRUE(modificar("7000001", 1, 100.5));
  ASSERT_TRUE(modificar("7000001", 12, -20));
  std::vector<double> expected(12, 0.0);
  expected[0] = 100.5;
  expected[11] = -20;
  EXPECT_EQ(months("7000001"), expected);

  // Created again: title, level and flag replaced, months back to 0, one record.
  EXPECT_TRUE(crear("7000001", "Ventas netas", "2", "0"));
  recs = live(kB, {1, 2, 4, 5});
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1], (std::map<int, std::string>{{1, "7000001"}, {2, "Ventas netas"}, {4, "2"}, {5, "0"}}));
  EXPECT_EQ(months("7000001"), std::vector<double>(12, 0.0));
}

TEST_F(Budgets, ModificarPresupuestoAnswersFalseForABadMonthOrAMissingBudget) {
  crear("6000001", "Compras");
  // Only months 1 to 12 are accepted. 0, 13 and -1 all answer false and write nothing.
  for (std::int32_t mes : {0, 13, -1}) EXPECT_FALSE(modificar("6000001", mes, 5)) << mes;
  EXPECT_FALSE(modificar("6999999", 3, 5));
  EXPECT_EQ(months("6000001"), std::vector<double>(12, 0.0));
  EXPECT_EQ(live(kB, {1}).size(), 1u);
  // A blank code creates nothing.
  EXPECT_FALSE(crear("  ", "Nada"));
  EXPECT_EQ(live(kB, {1}).size(), 1u);
}

class BudgetsWeb : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"budgets_web"};
  testing_support::FakeWebService web;
  std::shared_ptr<Enlace> e = create_enlace();
  LinkState& s = e->state();

  void SetUp() override {
    set_message_echo(false);
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
    s.codigo_empresa = "01";
    web.clear_requests();
    // Every UPDATE is answered OK unless a test changes the answer.
    web.answer_commands({{"UPDATE", "OK"}});
  }
  void TearDown() override { set_message_echo(true); }

  std::string item(const char* name) {
    auto r = web.last_command("UPDATE");
    return r ? r->element(name).value_or("(none)") : "(no UPDATE)";
  }
};

TEST_F(BudgetsWeb, UpdatesOnPresu) {
  EXPECT_TRUE(e->call("CrearPresupuesto", {Variant("7000001"), Variant("Ventas")}).to_bool());
  // Level and flag default to 0 here too. The table goes by the name PRESU, not by a number as on
  // the accounts road.
  EXPECT_EQ(item("CAMPOS"), "1=7000001\t2=Ventas\t4=0\t5=0\t");
  EXPECT_EQ(item("ARCHIVO"), "PRESU");
  EXPECT_TRUE(e->call("ModificarPresupuesto", {Variant("7000001"), Variant(3), Variant(1500.25)}).to_bool());
  // A month goes as field 2 plus the month number, with the amount after "=".
  EXPECT_EQ(item("CAMPOS"), "1=7000001\t2+3=1500.25\t");
  // Any month is sent as given.
  EXPECT_TRUE(e->call("ModificarPresupuesto", {Variant("7000001"), Variant(13), Variant(1.0)}).to_bool());
  // The amount 1.0 is written as "1", with no decimal part.
  EXPECT_EQ(item("CAMPOS"), "1=7000001\t2+13=1\t");
  web.answer_commands({{"UPDATE", "ERROR"}});
  // An ERROR answer raises kBase + 50013, the same number as a failed account UPDATE.
  EXPECT_EQ(error_of([&] { e->call("CrearPresupuesto", {Variant("1"), Variant("t")}); }), kBase + 50013);
}

}  // namespace
}  // namespace brivane
