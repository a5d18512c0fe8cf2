// Third parties: CrearDatos, LeerDatos and EsCriterioCaja on the local road
// (records checked field by field as stored), two processes creating the
// same accounts at once, and the web road's exact requests against the
// fake service.
#include <gtest/gtest.h>

#include <set>

#include "masterdata/parties_web.h"
#include "masterdata_fixture.h"
#include "support/fake_web_service.h"
#include "lock_race.h"
#include "step_barrier.h"
#include "support/two_processes.h"
#include "web/web_login.h"
#include "web/web_requests.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using testing_support::error_of;
using testing_support::kBase;

// kD is the table number of the third-party table that live() reads.
constexpr int kD = tabla::kDatos;
// Field numbers 1 to 26, for checks of whole records.
const std::initializer_list<int> kAllFields = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                               14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

class Parties : public testing_support::MasterdataFixture {
 protected:
  // Reads a named property of the index-th record loaded by LeerDatos; "(no record)" marks an
  // index with no object.
  std::string prop(int index, const char* name) {
    ObjectRef r = e_->call("Datos", {Variant(index)}).to_object();
    return r ? r->get(name).to_text() : "(no record)";
  }
};

TEST_F(Parties, CreationWithTheAccountAloneLeavesBlanksZerosAndFlagsZero) {
  // Only the account is given; every other argument is missing.
  EXPECT_TRUE(crear_datos("4300001").to_bool());
  const auto recs = live(kD, kAllFields);
  ASSERT_EQ(recs.size(), 1u);
  // Field 1 holds the account, and fields 9, 12, 20 to 26 hold "0". Every other field is blank
  // once live() strips the trailing blanks.
  for (int k : kAllFields) {
    const std::string& v = recs[0].at(k);
    if (k == 1) EXPECT_EQ(v, "4300001");
    else if (k == 9 || k == 12 || (k >= 22 && k <= 25)) EXPECT_EQ(v, "0") << "field " << k;
    else if (k == 20 || k == 21 || k == 26) EXPECT_EQ(v, "0") << "field " << k;
    else EXPECT_EQ(v, "") << "field " << k;
  }
}

TEST_F(Parties, CreationWithEveryArgumentWritesEachField) {
  // Argument 14 is Actualizar (the update test passes it as true); it is passed as false here and
  // is not stored.
  const std::map<int, Variant> all = {
      {1, Variant("García Pérez, S.L.")}, {2, Variant("B12345678")},  {3, Variant("Calle Mayor 1")},
      {4, Variant("28001")},              {5, Variant("Madrid")},     {6, Variant("Madrid")},
      {7, Variant("A")},                  {8, Variant(1234.5)},       {9, Variant("910000001")},
      {10, Variant("910000002")},         {11, Variant(6000.25)},     {12, Variant("03")},
      {13, Variant("Cliente preferente")}, {14, Variant(false)},      {15, Variant("ES")},
      {16, Variant("30-60")},             {17, Variant("5,20")},      {18, Variant("a@b.es")},
      {19, Variant("www.b.es")},          {20, Variant(true)},        {21, Variant(true)},
      {22, Variant(false)}};
  EXPECT_TRUE(crear_datos("4300002", all).to_bool());
  const auto recs = live(kD, kAllFields);
  ASSERT_EQ(recs.size(), 1u);
  // Arguments 1 to 13 land one field higher, so argument 8 (1234.5) goes to field 9. Arguments 15
  // to 19 keep their numbers. Flag arguments 20, 21 and 22 go to fields 26, 20 and 21. The title
  // is stored in cp1252.
  const std::map<int, std::string> expected = {
      {1, "4300002"}, {2, utf8_to_cp1252("García Pérez, S.L.")}, {3, "B12345678"},
      {4, "Calle Mayor 1"}, {5, "28001"}, {6, "Madrid"}, {7, "Madrid"}, {8, "A"},
      {9, "1234.5"}, {10, "910000001"}, {11, "910000002"}, {12, "6000.25"}, {13, "03"},
      {14, "Cliente preferente"}, {15, "ES"}, {16, "30-60"}, {17, "5,20"}, {18, "a@b.es"},
      {19, "www.b.es"}, {20, "1"}, {21, "0"}, {22, "0"}, {23, "0"}, {24, "0"}, {25, "0"},
      {26, "1"}};
  for (const auto& [k, v] : expected) EXPECT_EQ(recs[0].at(k), v) << "field " << k;

  // Read back by its code: every property from its field.
  ASSERT_TRUE(e_->call("LeerDatos", {Variant("4300002")}).to_bool());
  ASSERT_EQ(e_->get("ContadorDatos").to_int32(), 1);
  // The account comes back at its stored width of ten characters, and the 18-character title is
  // padded with 22 blanks to 40.
  EXPECT_EQ(prop(1, "Cuenta"), "4300002   ");  // stored width kept
  EXPECT_EQ(prop(1, "titulo"), "García Pérez, S.L." + std::string(22, ' '));
  EXPECT_EQ(prop(1, "Importe_347"), "1234.5");
  // The risk is compared as a double because it is an amount.
  EXPECT_EQ(e_->call("Datos", {Variant(1)}).to_object()->get("Riesgo").to_double(), 6000.25);
  // EsCriterioCaja comes from argument 20, OMITIR347 from 21 and OMITIR415 from 22.
  EXPECT_EQ(prop(1, "EsCriterioCaja"), "1");
  EXPECT_EQ(prop(1, "OMITIR347"), "1");
  EXPECT_EQ(prop(1, "OMITIR415"), "0");
}

TEST_F(Parties, AnExistingAccountIsUpdatedOnlyWithActualizarAndOnlyWhereGiven) {
  // The first record has a name, telephone 111 (field 10), risk 50 (field 12) and EsCriterioCaja
  // true (field 26).
  ASSERT_TRUE(crear_datos("4300003", {{1, Variant("Antiguo")}, {9, Variant("111")},
                                      {11, Variant(50.0)}, {20, Variant(true)}})
                  .to_bool());
  // Without Actualizar: nothing written, false, no second record.
  EXPECT_FALSE(crear_datos("4300003", {{9, Variant("222")}}).to_bool());
  auto recs = live(kD, {2, 10, 12, 26});
  ASSERT_EQ(recs.size(), 1u);
  // The telephone is still 111, so the call without Actualizar wrote nothing.
  EXPECT_EQ(recs[0].at(10), "111");

  // With Actualizar and only Telefono: the telephone and the three flags.
  EXPECT_FALSE(crear_datos("4300003", {{9, Variant("222")}, {14, Variant(true)}}).to_bool());
  recs = live(kD, {2, 10, 12, 20, 21, 26});
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].at(2), "Antiguo");
  EXPECT_EQ(recs[0].at(10), "222");
  // The risk was not given, so the stored 50 is kept.
  EXPECT_EQ(recs[0].at(12), "50");
  // Field 26, set to true at creation, is now 0.
  EXPECT_EQ(recs[0].at(26), "0");  // the flags are always written

  // A new name moves the name index: the walk in name order finds it.
  EXPECT_FALSE(crear_datos("4300003", {{1, Variant("Nuevo")}, {14, Variant(true)}}).to_bool());
  // The second pattern filters by name; finding "Nuevo" shows that the update moved the name
  // index.
  ASSERT_TRUE(e_->call("LeerDatos", {Variant("43*"), Variant("Nue*")}).to_bool());
  EXPECT_EQ(e_->get("ContadorDatos").to_int32(), 1);
  // The old name no longer matches anything.
  EXPECT_FALSE(e_->call("LeerDatos", {Variant("43*"), Variant("Antiguo*")}).to_bool());
}

TEST_F(Parties, ABlankAccountWritesNothing) {
  clear_message_log();
  // A blank account answers false, writes no record, and logs a message that mentions the blank
  // account.
  EXPECT_FALSE(crear_datos("   ", {{1, Variant("Sin cuenta")}}).to_bool());
  EXPECT_TRUE(live(kD, {1}).empty());
  // The log was cleared first, so only this call's messages are searched.
  EXPECT_NE(messages().find("cuenta en blanco"), std::string::npos);
}

TEST_F(Parties, LeerDatosPatternsWalkCodeOrNameOrder) {
  crear_datos("4300010", {{1, Variant("Zapata")}});
  crear_datos("4300011", {{1, Variant("Gómez")}});
  crear_datos("4300012", {{1, Variant("García")}});
  // 4000001 falls outside both account patterns below, which shows that the account filter
  // applies.
  crear_datos("4000001", {{1, Variant("Gálvez")}});
  // Collects each loaded record's Cuenta, from 1 to ContadorDatos, in load order.
  const auto codes = [&] {
    std::vector<std::string> out;
    for (int i = 1; i <= e_->get("ContadorDatos").to_int32(); ++i) out.push_back(prop(i, "Cuenta"));
    return out;
  };
  // Code order; the pattern's "*" covers the trailing blanks.
  ASSERT_TRUE(e_->call("LeerDatos", {Variant("43000*")}).to_bool());
  EXPECT_EQ(codes(), (std::vector<std::string>{"4300010   ", "4300011   ", "4300012   "}));
  // Name order, both patterns.
  ASSERT_TRUE(e_->call("LeerDatos", {Variant("4300*"), Variant("G*")}).to_bool());
  // In name order, García (4300012) comes before Gómez (4300011). Zapata fails "G*", and Gálvez
  // fails "4300*".
  EXPECT_EQ(codes(), (std::vector<std::string>{"4300012   ", "4300011   "}));
  // A whole-width pattern without "*" matches nothing: the stored code has blanks.
  EXPECT_FALSE(e_->call("LeerDatos", {Variant("430001?")}).to_bool());
  // A failed read leaves the counter at 0.
  EXPECT_EQ(e_->get("ContadorDatos").to_int32(), 0);
  // An exact code that is not there.
  EXPECT_FALSE(e_->call("LeerDatos", {Variant("4300099")}).to_bool());
}

// CrearDatos argument 20 sets field 26. An unknown account answers false instead of raising.
TEST_F(Parties, EsCriterioCajaReadsFieldTwentySix) {
  crear_datos("4300020", {{20, Variant(true)}});
  crear_datos("4300021", {{20, Variant(false)}});
  EXPECT_TRUE(e_->call("EsCriterioCaja", {Variant("4300020")}).to_bool());
  EXPECT_FALSE(e_->call("EsCriterioCaja", {Variant("4300021")}).to_bool());
  EXPECT_FALSE(e_->call("EsCriterioCaja", {Variant("4300099")}).to_bool());
}

TEST_F(Parties, WithoutACompanyEveryOperationRaises50006) {
  // With the tables closed, all three members raise kBase + 50006 instead of answering false.
  cerrar_tablas(s(), true);
  EXPECT_EQ(error_of([&] { crear_datos("4300001"); }), kBase + 50006);
  EXPECT_EQ(error_of([&] { e_->call("LeerDatos", {Variant("4300001")}); }), kBase + 50006);
  EXPECT_EQ(error_of([&] { e_->call("EsCriterioCaja", {Variant("4300001")}); }), kBase + 50006);
}

// Two processes creating the same 20 accounts in step: each account is
// created once (one true between them) and has one record.
TEST_F(Parties, TwoProcessesCreatingTheSameAccountsLeaveOneRecordEach) {
  constexpr int kAccounts = 20;
  // Each process gets its own copy of next at the fork, so both create codes 4310000 to 4310019 in
  // step.
  int next = 0;
  testing_support::StepBarrier step(2);
  const std::vector<std::string> results = testing_support::draw_in_two_processes(
      root_ / "concurrent", kAccounts, [&]() -> std::string {
        step.wait();  // both processes on the same code at once
        char code[16];
        // "431%04d" gives seven-character codes (next 7 gives "4310007"), which substr(0, 7) below
        // recovers.
        std::snprintf(code, sizeof code, "431%04d", next++);
        try {
          return std::string(code) + (crear_datos(code, {{1, Variant("Mismo")}}).to_bool() ? " 1" : " 0");
        } catch (const AutomationError& e) {
          // Any error fails the test here. An account that already exists answers false instead of
          // raising.
          return std::string(code) + " failed " + e.description();
        }
      });
  // Each process returns one result per step, so there are 2 × 20 = 40.
  ASSERT_EQ(results.size(), 2u * kAccounts);
  std::map<std::string, int> created;
  for (const std::string& r : results) {
    ASSERT_EQ(r.find("failed"), std::string::npos) << r;
    created[r.substr(0, 7)] += r.back() == '1' ? 1 : 0;
  }
  // For each code, exactly one of the two processes got true.
  for (const auto& [code, n] : created) EXPECT_EQ(n, 1) << code;
  const auto recs = live(kD, {1});
  // The table holds 20 live records, and the set below shows their codes are all different.
  EXPECT_EQ(recs.size(), static_cast<std::size_t>(kAccounts));
  std::set<std::string> codes;
  for (const auto& r : recs) codes.insert(r.at(1));
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kAccounts));
}

// A creation while another writer holds the company's lock waits for it,
// then finds the record that writer added and adds nothing.
TEST_F(Parties, ACreationWaitsForTheLockAndFindsTheRecordWrittenUnderIt) {
  // The lock here is the company's own: a write unit on the company folder and code.
  const testing_support::LockRace race = testing_support::race_against_lock(
      [&] { return testing_support::begun_unit(s().carpeta_empresa, s().codigo_empresa); },
      [&] {
        // The tables are opened, the slots are readied, and the code is set raw, padded to its
        // stored width of ten characters.
        abrir();
        prepare_slots(value_or_raise(Tabla(TableNo{kD}))->def, value_or_raise(Tabla(TableNo{kD}))->slots);
        *value_or_raise(Campo(TableNo{kD}, FieldNo{1})) = "4300077   ";
        *value_or_raise(Campo(TableNo{kD}, FieldNo{2})) = "Primero";
        // AltaRegistro answers the new record's number, which is positive when the record is
        // added.
        ASSERT_GT(value_or_raise(AltaRegistro(TableNo{kD})), 0);
        cerrar();
      },
      [&] {
        try {
          // Exit code 0 means the creation answered false after finding 4300077 once the lock was
          // released; 1 means it created a record; 2 means it raised.
          return crear_datos("4300077", {{1, Variant("Segundo")}}).to_bool() ? 1 : 0;
        } catch (const AutomationError&) {
          return 2;
        }
      });
  EXPECT_TRUE(race.waited);
  EXPECT_EQ(race.exit_code, 0);  // found, not created
  const auto recs = live(kD, {1, 2});
  ASSERT_EQ(recs.size(), 1u);
  // The stored name is the lock holder's "Primero".
  EXPECT_EQ(recs[0].at(2), "Primero");
}

// The web road against the fake service.
class PartiesWeb : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"parties_web"};
  testing_support::FakeWebService web;
  std::shared_ptr<Enlace> e = create_enlace();
  // s refers to e's state and is declared after e, so it is initialised once e exists.
  LinkState& s = e->state();

  // The login must answer "". Clearing the requests drops the login's own, so last_command sees
  // only the test's.
  void SetUp() override {
    set_message_echo(false);
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
    s.codigo_empresa = "01";
    s.empresa_web = "Demo";
    web.clear_requests();
  }
  void TearDown() override { set_message_echo(true); }

  // Gives the named element of the last request for the command. The placeholders tell a missing
  // request apart from a missing element.
  std::string item(const char* command, const char* name) {
    auto r = web.last_command(command);
    if (!r) return std::string("(no ") + command + ")";
    return r->element(name).value_or("(none)");
  }
};

TEST_F(PartiesWeb, CrearDatosSendsTheGivenFieldsAndTheThreeFlags) {
  web.answer_commands({{"UPDATE", "OK"}});
  std::vector<Variant> args(23, Variant::missing());
  args[0] = Variant("4300001");
  // The '=' in the title is sent as '-', because '=' separates each field number from its value in
  // CAMPOS.
  args[1] = Variant("A=B & Cía");
  args[8] = Variant(12.5);
  args[11] = Variant(-1.0);  // -1: not sent
  args[13] = Variant("-1");
  // Arguments 11 (-1.0) and 13 ("-1") do not appear in CAMPOS.
  args[14] = Variant(true);  // Actualizar is not sent
  args[20] = Variant(true);
  EXPECT_TRUE(e->call("CrearDatos", args).to_bool());
  // CAMPOS holds number=value pairs in field order, each ended by a tab, and is XML-escaped. The
  // flags map as they do locally, and the missing arguments 21 and 22 go as False.
  EXPECT_EQ(item("UPDATE", "CAMPOS"),
            escapar_xml("1=4300001\t2=A-B & Cía\t9=12.5\t20=False\t21=False\t26=True\t"));
  EXPECT_EQ(item("UPDATE", "ARCHIVO"), "DATOS");

  // An UPDATE answer other than OK raises kBase + 50013.
  web.answer_commands({{"UPDATE", "error: sin permiso"}});
  EXPECT_EQ(error_of([&] { e->call("CrearDatos", {Variant("4300001")}); }), kBase + 50013);
}

TEST_F(PartiesWeb, LeerDatosFiltersByCodeOrByNameAndDecodesTheColumns) {
  // The first line gives the field numbers of the columns (name, account, risk, NIF). The blank
  // line adds no record, so two records are loaded.
  web.answer_commands({{"BUSCAR",
                        "2\t1\t12\t3\n"
                        "Pérez\t4300001\t1500.5\tB1\n"
                        "\n"
                        "López\t4300002\t0\tB2\n"}});
  ASSERT_TRUE(e->call("LeerDatos", {Variant("4300001")}).to_bool());
  // An account alone becomes the filter CUENTA = account.
  EXPECT_EQ(item("BUSCAR", "FILTER"), "CUENTA = 4300001");
  EXPECT_EQ(item("BUSCAR", "ARCHIVO"), "DATOS");
  ASSERT_EQ(e->get("ContadorDatos").to_int32(), 2);
  ObjectRef first = e->call("Datos", {Variant(1)}).to_object();
  EXPECT_EQ(first->get("Cuenta").to_text(), "4300001");
  EXPECT_EQ(first->get("titulo").to_text(), "Pérez");
  EXPECT_EQ(first->get("nif").to_text(), "B1");
  EXPECT_EQ(first->get("Riesgo").to_double(), 1500.5);

  // A title: the account is not used.
  e->call("LeerDatos", {Variant("4300001"), Variant("Pér")});
  EXPECT_EQ(item("BUSCAR", "FILTER"), "NOMBRE LIKE *P&#233;r*");

  // A risk that is not a number; a line shorter than its header.
  web.answer_commands({{"BUSCAR", "1\t12\n4300001\tmucho\n"}});
  // A risk that is not a number raises 13, and a line with fewer columns raises 9. Neither number
  // includes kBase.
  EXPECT_EQ(error_of([&] { e->call("LeerDatos", {Variant("4300001")}); }), 13u);
  web.answer_commands({{"BUSCAR", "1\t12\n4300001\n"}});
  EXPECT_EQ(error_of([&] { e->call("LeerDatos", {Variant("4300001")}); }), 9u);
  web.answer_commands({{"BUSCAR", "ERROR no"}});
  // The answer "ERROR no" raises kBase + 50013.
  EXPECT_EQ(error_of([&] { e->call("LeerDatos", {Variant("4300001")}); }), kBase + 50013);
  // EsCriterioCaja has no web road: false, no request.
  web.clear_requests();
  EXPECT_FALSE(e->call("EsCriterioCaja", {Variant("4300001")}).to_bool());
  EXPECT_TRUE(web.requests().empty());
}

}  // namespace
}  // namespace brivane
