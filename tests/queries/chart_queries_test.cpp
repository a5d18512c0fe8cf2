// Chart of accounts queries through the link object, over one fixture
// chart: the reference chart of a new company plus a few subaccounts, a
// ten-character account, an account 490 and one budget line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "companies/company_open.h"
#include "link/store_failures.h"
#include "platform/cp1252.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "support/error_of.h"
#include "support/stored_fields.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

using testing_support::error_of;
using Codes = std::vector<std::string>;

struct Account {
  const char* code;
  const char* title;
  const char* level;
};

class ChartQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<testing_support::TempRoot>("chart_queries");
    raise_if_failed(install_reference((temp_->path() / "prog").string(), (temp_->path() / "datos").string()));
    e_ = create_enlace();
    std::vector<Variant> args{Variant("Planes"), Variant("/C /A:13 /N:12000 /Z:2")};
    e_->invoke("AbrirEmpresa", InvokeKind::Method, args);
    e_->call("AbrirEmpresa", {args[1], Variant("")});

    LinkState& s = e_->state();
    comprobar_empresa(s);
    abrir_tablas_empresa(s);
    const Account extra[] = {
        {"4300001", "CLIENTE GARCIA S.L.", "5"}, {"4300002", "CLIENTE LOPEZ", "5"},
        {"4309999999", "CLIENTE ZETA", "5"},     {"4310001", "EFECTOS GARCIA", "5"},
        {"490", "Deterioro de créditos", "3"},   {"5720001", "BANCO NORTE", "5"},
    };
    for (const Account& a : extra) add_account(a);
    // Period figures and texts of one account.
    const std::int32_t r = find("4300001");
    ASSERT_GT(r, 0);
    const int debe = value_or_raise(Tabla(TableNo{1}))->def.position_of(12), haber = value_or_raise(Tabla(TableNo{1}))->def.position_of(13);
    ASSERT_TRUE(GrabarCampo(TableNo{1}, RecordNo{r}, FieldNo{debe + 3}, "121.5").ok());
    ASSERT_TRUE(GrabarCampo(TableNo{1}, RecordNo{r}, FieldNo{haber + 14}, "7").ok());
    ASSERT_TRUE(GrabarCampo(TableNo{1}, RecordNo{r}, FieldNo{value_or_raise(Tabla(TableNo{1}))->def.position_of(14)}, "B12345678").ok());
    // One budget line: month m budgets 100 m.
    TableEntry& p = *value_or_raise(Tabla(TableNo{tabla::kPresupuestos}));
    prepare_slots(p.def, p.slots);
    *value_or_raise(Campo(TableNo{6}, FieldNo{p.def.position_of(1)})) = "6000000";
    *value_or_raise(Campo(TableNo{6}, FieldNo{p.def.position_of(2)})) = "COMPRAS PRESUPUESTO";
    for (int m = 0; m < 12; ++m) *value_or_raise(Campo(TableNo{6}, FieldNo{p.def.position_of(3) + m})) = std::to_string(100 * (m + 1));
    *value_or_raise(Campo(TableNo{6}, FieldNo{p.def.position_of(4)})) = "5";
    *value_or_raise(Campo(TableNo{6}, FieldNo{p.def.position_of(5)})) = "1";
    ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kPresupuestos})), 0);
    cerrar_tablas(s, false);
  }
  void TearDown() override {
    e_.reset();
    temp_.reset();
    set_message_echo(true);
  }

  static void add_account(const Account& a) {
    TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kPlan}));
    prepare_slots(t.def, t.slots);
    *value_or_raise(Campo(TableNo{1}, FieldNo{1})) = a.code;
    *value_or_raise(Campo(TableNo{1}, FieldNo{2})) = utf8_to_cp1252(a.title);
    *value_or_raise(Campo(TableNo{1}, FieldNo{3})) = a.level;
    ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kPlan})), 0) << a.code;
  }

  static std::int32_t find(std::string code) {
    code.resize(10, ' ');
    server_state().index_command = "S\\1\\1\\" + code;
    return execute_index_command() == 0 ? server_state().index_record : 0;
  }

  // The trimmed codes of the chart results.
  Codes codes() {
    Codes out;
    const std::int32_t n = e_->get("ContadorPlan").to_int32();
    for (std::int32_t i = 1; i <= n; ++i) out.push_back(trimmed(plan(i), "Cuenta"));
    return out;
  }
  ObjectRef plan(std::int32_t i) { return e_->call("PLAN", {Variant(i)}).to_object(); }
  static std::string trimmed(const ObjectRef& o, const char* property) {
    std::string s = o->get(property).to_text();
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  Codes leer_plan(const char* cuenta, const char* nivel = "", const char* titulo = "") {
    const bool found = e_->call("LeerPlan", {Variant(cuenta), Variant(nivel), Variant(titulo)}).to_bool();
    Codes c = codes();
    EXPECT_EQ(found, !c.empty()) << cuenta;
    return c;
  }
  Codes leer_plan_ex(std::int32_t fi, const char* cuenta, const char* nivel = "",
                     const char* titulo = "", const char* hasta = "", std::int16_t vecino = 0) {
    const bool found = e_->call("LeerPlanEx", {Variant(fi), Variant(cuenta), Variant(nivel),
                                              Variant(titulo), Variant(hasta), Variant(vecino)})
                           .to_bool();
    Codes c = codes();
    EXPECT_EQ(found, !c.empty()) << cuenta;
    return c;
  }

  std::unique_ptr<testing_support::TempRoot> temp_;
  std::shared_ptr<Enlace> e_;
};

TEST_F(ChartQueries, LeerPlanSpecifications) {
  struct Case {
    const char* cuenta;
    const char* nivel;
    const char* titulo;
    Codes expected;
  } cases[] = {
      // Prefix road: 43 and below it, in code order, not 4.
      {"43*", "", "", {"43", "430", "4300001", "4300002", "4309999999", "431", "4310001", "436"}},
      // Full walk matching the leading part: the path to the matches too.
      {"43?????", "", "", {"4", "43", "430", "4300001", "4300002", "431", "4310001", "436"}},
      // Exact codes, in the order given; level and title do not apply.
      // "*" alone is the whole chart.
      {"*", "5", "", {"4300001", "4300002", "4309999999", "4310001", "5720001"}},
      {"431,430", "9", "ZZZ", {"431", "430"}},
      {"430,", "", "", {"430"}},
      {"", "", "", {}},
      {"9999", "", "", {}},
      // Level filter on the prefix road.
      {"4*", "3", "", {"400", "401", "410", "430", "431", "436", "440", "465", "470", "472", "473",
                       "475", "476", "477", "490"}},
      // A title pattern walks the whole chart in title order.
      {"4*", "", "CLIENTE*", {"4300001", "4300002", "4309999999", "43"}},
      {"4*", "5", "CLIENTE*", {"4300001", "4300002", "4309999999"}},
      // "?" before the only "*": a wildcard (full walk), not a literal.
      {"4?0*", "", "", {"4", "40", "400", "41", "410", "43", "430", "4300001", "4300002",
                        "4309999999", "44", "440", "46", "47", "470", "490"}},
      // # and lists are patterns too once the key has a wildcard.
      {"57#*", "", "", {"5", "57", "570", "572", "5720001"}},
      // The leading part of a pattern is counted in characters it matches,
      // so a list is one character of it.
      {"4[0-1]?", "", "", {"4", "40", "400", "401", "41", "410"}},
      // Without "*" or "?" the text is a code: "#" is looked up literally.
      {"57#", "", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leer_plan(c.cuenta, c.nivel, c.titulo), c.expected)
        << "LeerPlan(\"" << c.cuenta << "\", \"" << c.nivel << "\", \"" << c.titulo << "\")";
  }
}

TEST_F(ChartQueries, LeerPlanExSpecifications) {
  struct Case {
    const char* cuenta;
    const char* nivel;
    const char* titulo;
    const char* hasta;
    std::int16_t vecino;
    Codes expected;
  } cases[] = {
      {"430", "", "", "", 0, {"430"}},
      {"430", "", "", "", 1, {"4300001"}},
      {"430", "", "", "", 2, {"43"}},
      {"771", "", "", "", 1, {}},  // the last account has no next one
      {"1", "", "", "", 2, {}},    // nor the first a previous one
      {"4300002", "", "", "", 3, {"4300002"}},  // other values do nothing
      // Stored codes keep their trailing blanks.
      {"43?????", "", "", "", 0, {}},
      // ... and "?" matches a blank: only "#" needs a digit there.
      {"43????????", "", "", "", 0, {"43", "430", "4300001", "4300002", "4309999999", "431",
                                     "4310001", "436"}},
      {"43??????#?", "", "", "", 0, {"4309999999"}},
      {"43*", "", "", "", 0, {"43", "430", "4300001", "4300002", "4309999999", "431", "4310001",
                              "436"}},
      {"43*", "5", "", "", 0, {"4300001", "4300002", "4309999999", "4310001"}},
      {"4*", "", "CLIENTE*", "", 0, {"4300001", "4300002", "4309999999", "43"}},
      // Ranges compare codes as text at the field width, both ends included.
      {"4", "", "", "49", 0, {"4", "40", "400", "401", "41", "410", "43", "430", "4300001",
                              "4300002", "4309999999", "431", "4310001", "436", "44", "440", "46",
                              "465", "47", "470", "472", "4720", "473", "475", "4751", "476", "477",
                              "4770"}},
      {"43", "", "", "431", 0, {"43", "430", "4300001", "4300002", "4309999999", "431"}},
      {"4305", "", "", "4310001", 0, {"4309999999", "431", "4310001"}},  // from a missing code
      {"47", "4", "", "5", 0, {"4720", "4751", "4770"}},
      {"8", "", "", "9", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leer_plan_ex(1, c.cuenta, c.nivel, c.titulo, c.hasta, c.vecino), c.expected)
        << "LeerPlanEx(1, \"" << c.cuenta << "\", \"" << c.nivel << "\", \"" << c.titulo
        << "\", \"" << c.hasta << "\", " << c.vecino << ")";
  }
}

TEST_F(ChartQueries, LeerPlanFillsEveryFigureOfTheAccount) {
  ASSERT_EQ(leer_plan("4300001"), Codes{"4300001"});
  ObjectRef a = plan(1);
  EXPECT_EQ(a->get("Cuenta").to_text(), "4300001   ");  // fixed width kept
  EXPECT_EQ(trimmed(a, "titulo"), "CLIENTE GARCIA S.L.");
  EXPECT_EQ(a->get("Nivel").to_text(), "5");
  EXPECT_EQ(trimmed(a, "nif"), "B12345678");
  EXPECT_EQ(a->get("DebeMarzo").to_double(), 121.5);
  EXPECT_EQ(a->get("HaberCierre").to_double(), 7.0);
  EXPECT_EQ(a->get("DebeEnero").to_double(), 0.0);
  EXPECT_EQ(e_->call("PlanDebe", {Variant(1), Variant(3)}).to_double(), 121.5);
  EXPECT_EQ(e_->call("PlanHaber", {Variant(1), Variant(14)}).to_double(), 7.0);
  EXPECT_EQ(a->get("coldebe").to_object()->get("Count").to_int32(), 15);
  EXPECT_EQ(a->get("colhaber").to_object()->get("Count").to_int32(), 15);
  // Outside the results or the periods: 0.
  for (auto [i, m] : {std::pair{0, 1}, std::pair{2, 1}, std::pair{1, 15}, std::pair{1, -1}}) {
    EXPECT_EQ(e_->call("PlanDebe", {Variant(i), Variant(m)}).to_double(), 0.0) << i << "," << m;
  }
  // LeerPlanEx gives the period columns but not the properties.
  ASSERT_EQ(leer_plan_ex(1, "4300001"), Codes{"4300001"});
  EXPECT_EQ(e_->call("PlanDebe", {Variant(1), Variant(3)}).to_double(), 121.5);
  EXPECT_EQ(plan(1)->get("DebeMarzo").to_double(), 0.0);
  EXPECT_EQ(plan(1)->get("nif").to_text(), "");
  // An accented title comes back in UTF-8.
  ASSERT_EQ(leer_plan("490"), Codes{"490"});
  EXPECT_EQ(trimmed(plan(1), "titulo"), "Deterioro de créditos");
  EXPECT_EQ(leer_plan("4*", "", "Deterioro de cr?ditos*"), Codes{"490"});
}

TEST_F(ChartQueries, BudgetLinesGiveTheMonthsAsDebits) {
  ASSERT_EQ(leer_plan_ex(6, "6000000"), Codes{"6000000"});
  ObjectRef b = plan(1);
  EXPECT_EQ(b->get("Nivel").to_text(), "5");
  EXPECT_EQ(b->get("EsAnalitica").to_int32(), 1);
  EXPECT_EQ(e_->call("PlanDebe", {Variant(1), Variant(0)}).to_double(), 0.0);
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(e_->call("PlanDebe", {Variant(1), Variant(m)}).to_double(), 100.0 * m) << m;
  }
  EXPECT_EQ(e_->call("PlanDebe", {Variant(1), Variant(13)}).to_double(), 0.0);
  EXPECT_EQ(e_->call("PlanDebe", {Variant(1), Variant(14)}).to_double(), 0.0);
  for (int m = 0; m < 15; ++m) {
    EXPECT_EQ(e_->call("PlanHaber", {Variant(1), Variant(m)}).to_double(), 0.0) << m;
  }
  // Ranges on the budget table apply no level pattern.
  EXPECT_EQ(leer_plan_ex(6, "5", "", "", "7"), Codes{"6000000"});
}

TEST_F(ChartQueries, EmptyResultForgetsThePreviousOne) {
  EXPECT_FALSE(leer_plan("43*").empty());
  EXPECT_TRUE(leer_plan("999").empty());
  EXPECT_EQ(e_->get("ContadorPlan").to_int32(), 0);
  EXPECT_EQ(e_->call("PLAN", {Variant(1)}).to_object(), nullptr);
}

TEST_F(ChartQueries, FailuresAndTheEpilogue) {
  // A table that is not part of the company's set: a clear error, and the
  // epilogue still closes the files.
  EXPECT_EQ(error_of([&] { leer_plan_ex(7, "430"); }), 5u);
  EXPECT_EQ(server_state().numbered_files.count(), 0u);
  leer_plan("43*");
  EXPECT_EQ(server_state().numbered_files.count(), 0u);

  e_->state().modo_web = true;
  // The web road without a login: the transport's error, no local file read.
  EXPECT_EQ(error_of([&] { leer_plan("43*"); }), 0x80004005u);

  auto fresh = create_enlace();
  EXPECT_EQ(error_of([&] { fresh->call("LeerPlan", {Variant("4*")}); }), kErrorBase + 50006);
}

}  // namespace
}  // namespace brivane
