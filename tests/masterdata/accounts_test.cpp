// Accounts: CrearCuenta, CrearAlterna, CrearAnalitica and AnularCuenta on
// the local road (records field by field, the level markers, the "*"
// pattern, the deletions that are refused), two processes creating the
// same account, and the web road's exact requests.
#include <gtest/gtest.h>

#include "masterdata/accounts.h"
#include "masterdata_fixture.h"
#include "support/fake_web_service.h"
#include "lock_race.h"
#include "step_barrier.h"
#include "support/stored_fields.h"
#include "support/two_processes.h"
#include "web/web_login.h"
#include "web/web_requests.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using testing_support::error_of;
using testing_support::kBase;

// Table that CrearCuenta writes and that chart() reads by default; CrearAlterna and CrearAnalitica
// write tabla::kPlanAlternativo and tabla::kCostes instead, and the test on them checks this.
constexpr int kP = tabla::kPlan;

// Calls the account creation members through the link and reads back what they stored: the record
// fields, the code a "*" pattern drew, and the summed period totals.
class Accounts : public testing_support::MasterdataFixture {
 protected:
  // An account creation member with its arguments: the result.
  bool crear(const std::string& method, const std::string& cuenta,
                             const std::string& titulo, std::vector<Variant> tail = {}) {
    // Code and title always come first; the tail holds whatever optional arguments a case passes
    // after them (level, flag, third code).
    std::vector<Variant> args = {Variant(cuenta), Variant(titulo)};
    args.insert(args.end(), tail.begin(), tail.end());
    // Reports only the boolean answer; a thrown AutomationError passes straight through to the
    // test.
    return e_->call(method, args).to_bool();
  }
  // The by-reference code as the call left it.
  std::string drawn(const std::string& pattern) {
    // Goes through invoke rather than call so that argument 0 can be rewritten by reference; the
    // title is fixed because only the code matters here.
    std::vector<Variant> args = {Variant(pattern), Variant("Cliente")};
    e_->invoke("CrearCuenta", InvokeKind::Method, args);
    // For a pattern with a rule this holds the drawn code; otherwise it is the pattern unchanged,
    // which is how StarDrawsTheNextCodeOfThePrefix spots a refused prefix.
    return args[0].to_text();
  }
  // Only the fields the creation tests compare: 1 code, 2 title, 3 level, 6 flag, 8, and 14 the
  // trailing argument.
  std::vector<std::map<int, std::string>> chart(int n = kP) { return live(n, {1, 2, 3, 6, 8, 14}); }
  // Sum of the absolute period totals of record `code` in table n.
  double totals(int n, const std::string& code) {
    // The store is opened and closed around the direct reads, so this works between link calls
    // that do their own opening.
    abrir();
    const std::int32_t r = buscar(n, code);
    double sum = 0;
    // Fields 12 and 13 each hold 15 period slots, so 30 values are summed. Taking absolute values
    // stops a debit and an equal credit from cancelling to a false zero.
    for (int field : {12, 13})
      for (int rep = 0; rep < 15; ++rep) sum += std::abs(periodo(n, r, field, rep));
    cerrar();
    return sum;
  }
};

TEST_F(Accounts, CreationWritesCodeTitleLevelFlagNifAndZeroTotals) {
  EXPECT_TRUE(crear("CrearCuenta", "5720001", "Banco"));
  EXPECT_TRUE(crear("CrearCuenta", "6000001", "Compras", {Variant("2"), Variant(true), Variant("B1")}));
  // "-6" on a new account creates it with level "0" and sets the flag even without a flag
  // argument.
  EXPECT_TRUE(crear("CrearCuenta", "6290001", "Analítica", {Variant("-6")}));
  // "-1" on a new account simply creates it, with level and flag at "0".
  EXPECT_TRUE(crear("CrearCuenta", "6290002", "Renombrable", {Variant("-1")}));
  const auto recs = chart();
  ASSERT_EQ(recs.size(), 4u);
  // A non-ASCII title is stored in CP1252, so the expected value is converted before it is
  // compared.
  const std::map<int, std::string> expected[] = {
      {{1, "5720001"}, {2, "Banco"}, {3, "0"}, {6, "0"}, {8, ""}, {14, ""}},
      {{1, "6000001"}, {2, "Compras"}, {3, "2"}, {6, "1"}, {8, ""}, {14, "B1"}},
      {{1, "6290001"}, {2, utf8_to_cp1252("Analítica")}, {3, "0"}, {6, "1"}, {8, ""}, {14, ""}},
      {{1, "6290002"}, {2, "Renombrable"}, {3, "0"}, {6, "0"}, {8, ""}, {14, ""}}};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(recs[i], expected[i]) << "record " << i + 1;
  EXPECT_EQ(totals(kP, "6000001"), 0.0);
}

TEST_F(Accounts, LevelMarkersOnAnExistingAccount) {
  // Level 3 is set here; the later calls must leave it alone.
  crear("CrearCuenta", "5720001", "Banco", {Variant("3")});
  // An ordinary level: nothing written, true.
  EXPECT_TRUE(crear("CrearCuenta", "5720001", "Otro", {Variant("4"), Variant(true), Variant("X")}));
  // "-1" renames (and the title index follows); "-6" sets the analytic flag.
  EXPECT_TRUE(crear("CrearCuenta", "5720001", "Banco Nuevo", {Variant("-1")}));
  // The "x" title is ignored; only the flag argument is applied.
  EXPECT_TRUE(crear("CrearCuenta", "5720001", "x", {Variant("-6"), Variant(true)}));
  auto recs = chart();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].at(2), "Banco Nuevo");
  EXPECT_EQ(recs[0].at(3), "3");
  EXPECT_EQ(recs[0].at(6), "1");
  // "X" from the ordinary-level call was not written, so field 14 stays blank.
  EXPECT_EQ(recs[0].at(14), "");
  // Searching on the new title pattern succeeds only if the title index was updated along with the
  // record.
  ASSERT_TRUE(e_->call("LeerPlan", {Variant("57*"), Variant(""), Variant("Banco N*")}).to_bool());
  EXPECT_TRUE(crear("CrearCuenta", "5720001", "x", {Variant("-6"), Variant(false)}));
  EXPECT_EQ(chart()[0].at(6), "0");
}

TEST_F(Accounts, StarDrawsTheNextCodeOfThePrefix) {
  // With no account under the prefix, the first code is the prefix plus a run of zeros ending in
  // 1: "4300*" gives "4300000001".
  EXPECT_EQ(drawn("4300*"), "4300000001");  // no account with the prefix yet
  crear("CrearCuenta", "4300000012", "Doce");
  crear("CrearCuenta", "4310000099", "Otro prefijo");
  // The highest code under "4300" is 4300000012, so 13 follows. 4310000099 starts with "4310" and
  // is ignored.
  EXPECT_EQ(drawn("4300*"), "4300000013");
  EXPECT_EQ(drawn("4300*"), "4300000014");
  const auto recs = chart();
  // Two created by hand plus the three drawn records (the first draw included).
  EXPECT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs.back().at(1), "4300000014");
  EXPECT_EQ(recs.back().at(2), "Cliente");
  // A prefix with no rule: nothing written.
  clear_message_log();
  // The pattern comes back untouched and no record is added; only the message log shows the
  // refusal.
  EXPECT_EQ(drawn("4300000000*"), "4300000000*");
  EXPECT_EQ(chart().size(), 5u);
  EXPECT_NE(messages().find("prefijo"), std::string::npos);
}

TEST_F(Accounts, NextCodeCountsDigitStrings) {
  // A carry runs across digits, leading zeros keep the width ("0099" to "0100"), all nines grow
  // one digit, and any non-digit gives "". A trailing blank is dropped: "57 " gives "58".
  const std::pair<const char*, const char*> cases[] = {
      {"4300000012", "4300000013"}, {"4309999999", "4310000000"}, {"0099", "0100"},
      {"9999999999", "10000000000"}, {"43A1", ""}, {"  ", ""}, {"57 ", "58"}};
  for (const auto& [found, next] : cases) EXPECT_EQ(next_code(found), next) << found;
}

TEST_F(Accounts, AlternativeChartAndCostCentresUseTheirOwnTables) {
  EXPECT_TRUE(crear("CrearAlterna", "A100", "Alterna"));
  EXPECT_TRUE(crear("CrearAnalitica", "CC01", "Centro", {Variant("1")}));
  EXPECT_TRUE(chart(kP).empty());
  const auto alt = chart(tabla::kPlanAlternativo);
  ASSERT_EQ(alt.size(), 1u);
  EXPECT_EQ(alt[0].at(1), "A100");
  const auto cc = chart(tabla::kCostes);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(cc[0].at(2), "Centro");
  EXPECT_EQ(cc[0].at(3), "1");
  EXPECT_EQ(cc[0].at(6), "0");
}

// Only the third party whose code matches the deleted account goes; 4300002 stays.
TEST_F(Accounts, AnularCuentaDeletesTheAccountAndItsThirdParty) {
  crear("CrearCuenta", "4300001", "Cliente");
  crear_datos("4300001", {{1, Variant("Cliente")}});
  crear_datos("4300002", {{1, Variant("Otro")}});
  EXPECT_TRUE(e_->call("AnularCuenta", {Variant("4300001")}).to_bool());
  EXPECT_TRUE(chart().empty());
  const auto parties = live(tabla::kDatos, {1});
  ASSERT_EQ(parties.size(), 1u);
  EXPECT_EQ(parties[0].at(1), "4300002");
  // Deleting an account that no longer exists answers false rather than throwing.
  EXPECT_FALSE(e_->call("AnularCuenta", {Variant("4300001")}).to_bool());
}

// An account that lines, totals or subaccounts still use stays, and the
// log says why.
TEST_F(Accounts, AnularCuentaRefusesWhatWouldLeaveTheBooksPointingAtNothing) {
  // A line posted and then cancelled leaves nothing behind: deletable.
  apunte("5720001", 1, 100);
  // A balanced two-line entry leaves lines and totals on both accounts. It is cancelled near the
  // end of the test to show that they then become deletable.
  apunte("7000001", 2, 100);
  ASSERT_EQ(numero(grabar()), 0u);
  // A journal line without totals (written directly).
  crear("CrearCuenta", "4100001", "Con apunte");
  // The journal line is written straight into the store, so no totals are posted for 4100001. This
  // is the "lines without totals" case.
  abrir();
  prepare_slots(value_or_raise(Tabla(TableNo{tabla::kApuntes}))->def, value_or_raise(Tabla(TableNo{tabla::kApuntes}))->slots);
  *value_or_raise(Campo(TableNo{tabla::kApuntes}, FieldNo{value_or_raise(Tabla(TableNo{tabla::kApuntes}))->def.position_of(1)})) = "D30101";
  *value_or_raise(Campo(TableNo{tabla::kApuntes}, FieldNo{value_or_raise(Tabla(TableNo{tabla::kApuntes}))->def.position_of(2)})) = "4100001   ";
  ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kApuntes})), 0);
  cerrar();
  // Totals without lines (as a repair or an opening balance leaves them).
  crear("CrearCuenta", "5730001", "Con saldo");
  abrir();
  // Field 13 plus 3 is a period slot of that field. Writing 25.5 there gives the account totals
  // with no lines behind them.
  ASSERT_TRUE(GrabarCampoDoble(TableNo{kP}, RecordNo{buscar(kP, "5730001")}, FieldNo{value_or_raise(Tabla(TableNo{kP}))->def.position_of(13) + 3}, 25.5).ok());
  cerrar();
  // A summary account with a subaccount, and no totals.
  crear("CrearCuenta", "43", "Clientes");
  // "430" begins with "43", which makes it a subaccount of the summary account "43".
  crear("CrearCuenta", "430", "Clientes euros");

  struct Case {
    const char* code;
    const char* why;
  } const cases[] = {{"5720001", "apuntes"}, {"5730001", "saldos"}, {"4100001", "apuntes"},
                     {"43", "subcuentas"}};
  // Each refusal must answer false, name its reason in the log and leave the record in place.
  for (const Case& c : cases) {
    clear_message_log();
    EXPECT_FALSE(e_->call("AnularCuenta", {Variant(c.code)}).to_bool()) << c.code;
    EXPECT_NE(messages().find(c.why), std::string::npos) << c.code << ": " << messages();
    abrir();
    EXPECT_GT(buscar(kP, c.code), 0) << c.code;
    cerrar();
  }
  // Once the entry is cancelled, its accounts go.
  e_->call("AnularAsiento", {Variant("15/03/13"), Variant("000007")});
  EXPECT_EQ(totals(kP, "5720001"), 0.0);
  // The cancellation brought the totals back to zero, as the line before checks, so the deletion
  // is no longer refused.
  EXPECT_TRUE(e_->call("AnularCuenta", {Variant("5720001")}).to_bool());
  // The subaccount first, then its summary account.
  EXPECT_TRUE(e_->call("AnularCuenta", {Variant("430")}).to_bool());
  EXPECT_TRUE(e_->call("AnularCuenta", {Variant("43")}).to_bool());
}

TEST_F(Accounts, TwoProcessesCreatingTheSameAccountLeaveOneRecord) {
  constexpr int kEach = 15;
  // Each process keeps its own counter, so both walk the same codes 6290010 to 6290024.
  int next = 0;
  testing_support::StepBarrier step(2);
  const std::vector<std::string> results = testing_support::draw_in_two_processes(
      root_ / "concurrent", kEach, [&]() -> std::string {
        // The barrier lines both processes up before each code, so they create the same account at
        // the same moment.
        step.wait();  // both processes on the same code at once
        const std::string code = "62900" + std::to_string(10 + next++);
        try {
          // A creation that finds the account already written also answers true, so both processes
          // report "ok". The record count is what shows no duplicate.
          return e_->call("CrearCuenta", {Variant(code), Variant("Mismo")}).to_bool() ? "ok" : "false";
        } catch (const AutomationError& e) {
          return "failed " + e.description();
        }
      });
  for (const std::string& r : results) EXPECT_EQ(r, "ok");
  EXPECT_EQ(chart().size(), static_cast<std::size_t>(kEach));
}

TEST_F(Accounts, ACreationWaitsForTheLockAndFindsTheAccountWrittenUnderIt) {
  const testing_support::LockRace race = testing_support::race_against_lock(
      [&] { return testing_support::begun_unit(s().carpeta_empresa, s().codigo_empresa); },
      [&] { cuenta("6290077", "0"); },
      [&] {
        try {
          // An existing account answers true too: the record count tells.
          return e_->call("CrearCuenta", {Variant("6290077"), Variant("Segundo")}).to_bool() ? 0 : 1;
        } catch (const AutomationError&) {
          return 2;
        }
      });
  // The contender had to wait for the held lock, then saw the account written under it and kept
  // that title instead of writing "Segundo".
  EXPECT_TRUE(race.waited);
  EXPECT_EQ(race.exit_code, 0);
  const auto recs = chart();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].at(2), "Cuenta de pruebas");
}

// The web road against the fake service.
class AccountsWeb : public ::testing::Test {
 protected:
  // Declaration order is also construction order: s binds to e's state, so e must be declared
  // first.
  testing_support::TempRoot root{"accounts_web"};
  testing_support::FakeWebService web;
  std::shared_ptr<Enlace> e = create_enlace();
  LinkState& s = e->state();

  void SetUp() override {
    set_message_echo(false);
    // An empty answer means the login succeeded.
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
    s.codigo_empresa = "01";
    s.empresa_web = "Demo";
    // The login's own requests are dropped so that last_command sees only what the test sends.
    web.clear_requests();
  }
  // Message echo is turned back on for the tests that follow.
  void TearDown() override { set_message_echo(true); }

  // Missing commands and elements come back as readable placeholders, so a failed comparison shows
  // what is absent instead of crashing.
  std::string item(const char* command, const char* name) {
    auto r = web.last_command(command);
    if (!r) return std::string("(no ") + command + ")";
    return r->element(name).value_or("(none)");
  }
};

TEST_F(AccountsWeb, CreationsSendOneUpdateOnTheirTable) {
  // Every UPDATE is answered "OK" until the error case changes the answer.
  web.answer_commands({{"UPDATE", "OK"}});
  struct Case {
    const char* method;
    std::vector<Variant> args;
    const char* fields;
    const char* table;
  } const cases[] = {
      {"CrearCuenta", {Variant("4300*"), Variant("Cliente")}, "1=4300*\t2=Cliente\t3=0\t", "1"},
      {"CrearCuenta",
       {Variant("6000001"), Variant("A=B"), Variant("2"), Variant(true), Variant("B1")},
       "1=6000001\t2=A-B\t3=2\t6=1\t14=B1\t", "1"},
      {"CrearCuenta", {Variant("6000001"), Variant("T"), Variant("-1")}, "1=6000001\t2=T\t", "1"},
      {"CrearAlterna", {Variant("A1"), Variant("Alt")}, "1=A1\t2=Alt\t3=0\t", "9"},
      {"CrearAnalitica", {Variant("CC1"), Variant("Centro"), Variant("1")}, "1=CC1\t2=Centro\t3=1\t", "8"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(e->call(c.method, c.args).to_bool()) << c.fields;
    EXPECT_EQ(item("UPDATE", "CAMPOS"), c.fields);
    EXPECT_EQ(item("UPDATE", "ARCHIVO"), c.table);
  }
  web.answer_commands({{"UPDATE", "Error: no"}});
  // An answer other than OK makes the call throw, under error number kBase + 50013.
  EXPECT_EQ(error_of([&] { e->call("CrearCuenta", {Variant("1"), Variant("t")}); }), kBase + 50013);
}

TEST_F(AccountsWeb, AnularCuentaSendsBorrarCuenta) {
  web.answer_commands({{"BORRARCUENTA", "OK"}});
  EXPECT_TRUE(e->call("AnularCuenta", {Variant("4300001")}).to_bool());
  auto r = web.last_command("BORRARCUENTA");
  ASSERT_TRUE(r);
  // BORRARCUENTA carries the code as its text rather than as elements.
  EXPECT_EQ(r->text(), "4300001");
  web.answer_commands({{"BORRARCUENTA", "ERROR: tiene apuntes"}});
  // A refusal from the service raises kBase + 50010, a different number from a failed UPDATE.
  EXPECT_EQ(error_of([&] { e->call("AnularCuenta", {Variant("4300001")}); }), kBase + 50010);
  // Only these capitals mark an error here.
  web.answer_commands({{"BORRARCUENTA", "error: minúsculas"}});
  EXPECT_TRUE(e->call("AnularCuenta", {Variant("4300001")}).to_bool());
}

}  // namespace
}  // namespace brivane
