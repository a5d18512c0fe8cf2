// The global register: ExisteNifDatosGlobales, CrearDatosGloblales and
// LeerDatosGlobales on the register file of the global folder, the exact
// errors, and two processes registering the same NIFs at once.
#include <gtest/gtest.h>

#include <set>

#include "link/record_classes.h"
#include "masterdata/global_register.h"
#include "masterdata_fixture.h"
#include "link/store_failures.h"
#include "platform/blanks.h"
#include "store/table_reader.h"
#include "lock_race.h"
#include "step_barrier.h"
#include "support/two_processes.h"

namespace brivane {
namespace {

using testing_support::error_of;
using testing_support::kBase;
namespace G = rec::datos_global;

// Fixture for the global register; like the fixed-asset fixture, it calls members through e_ and
// reads back loaded records by index.
class GlobalRegister : public testing_support::MasterdataFixture {
 protected:
  // Actualizar defaults to false, so a second creation for the same NIF raises unless a test
  // passes true.
  RecordRef record(const std::string& nif, const std::string& nombre, bool actualizar = false) {
    RecordRef r = make_record(RecordClass::DatosGlobal);
    r->set(G::G01_NIF_String_18, Variant(nif));
    r->set(G::G02_Nombre_String_50, Variant(nombre));
    r->set(G::G66_Actualizar, Variant(actualizar));
    return r;
  }
  // CrearDatosGloblales is the member name as the link object answers to it.
  bool crear(const RecordRef& r) { return e_->call("CrearDatosGloblales", {Variant(ObjectRef(r))}).to_bool(); }
  // The tests below show that the NIF argument is trimmed before the lookup.
  bool existe(const std::string& nif) { return e_->call("ExisteNifDatosGlobales", {Variant(nif)}).to_bool(); }
  // Reads a property of the i-th record loaded by LeerDatosGlobales; "(none)" marks an index with
  // no object.
  std::string read(std::int32_t i, std::size_t property) {
    ObjectRef r = e_->call("DatosGlobales", {Variant(i)}).to_object();
    return r ? std::static_pointer_cast<RecordObject>(r)->at(property).to_text() : "(none)";
  }
};

TEST_F(GlobalRegister, EveryPropertyGoesToItsFieldTrimmedAndComesBack) {
  // The NIF and the name are padded on both sides, so the read-back checks that they are trimmed.
  RecordRef r = record("  B12345678 ", " Empresa Uno ");
  // Each property a text of its own, with blanks around it.
  const auto& props = record_class_def(RecordClass::DatosGlobal).properties;
  // Properties declared Double get numbers; all the others get one-character texts.
  const auto is_amount = [&](std::size_t i) { return props[i].type == PropType::Double; };
  // Each property a value of its own that fits its field (amounts as numbers).
  const auto value = [&](std::size_t i) { return std::string(1, static_cast<char>('!' + i)); };
  for (std::size_t i = 1; i < G::G66_Actualizar; ++i) {
    // An amount is 1000 plus its index, so each amount is distinct and predictable: index 45 gives
    // 1045.
    r->set(i, is_amount(i) ? Variant(1000.0 + static_cast<double>(i)) : Variant(" " + value(i) + " "));
  }
  ASSERT_TRUE(crear(r));
  EXPECT_TRUE(existe("B12345678"));
  // A leading blank in the argument still finds the record.
  EXPECT_TRUE(existe(" B12345678"));
  EXPECT_FALSE(existe("B00000000"));
  EXPECT_FALSE(existe(""));  // no record has a blank NIF

  ASSERT_TRUE(e_->call("LeerDatosGlobales", {Variant("B12345678")}).to_bool());
  ASSERT_EQ(e_->get("ContadorDatosGlobal").to_int32(), 1);
  EXPECT_EQ(read(1, G::G01_NIF_String_18), "B12345678");
  for (std::size_t i = 1; i < G::G66_Actualizar; ++i) {
    // Amounts come back as whole-number text, so 1045.0 reads "1045" and matches
    // std::to_string(1000 + i). The property name labels any failing index.
    EXPECT_EQ(read(1, i), is_amount(i) ? std::to_string(1000 + i) : value(i)) << props[i].name;
  }
  // Actualizar was passed as false and reads back as the text "False".
  EXPECT_EQ(read(1, G::G66_Actualizar), "False");

  // The field map: the NIF in field 3, the name in 2, the locality in 74.
  TableReader reader;
  // The register file is opened directly with TableReader, without the link object;
  // raise_if_failed turns a failed Status into an exception.
  raise_if_failed(reader.Open(global_register_path()));
  raise_if_failed(reader.MoveFirst());
  // Field numbers differ from property indices. Field 60 holds value(9), so property index 9 (G10)
  // goes to field 60; field 74 holds index 64.
  EXPECT_EQ(std::string(trim_spaces(value_or_raise(reader.GetField(3)).to_text())), "B12345678");
  EXPECT_EQ(std::string(trim_spaces(value_or_raise(reader.GetField(2)).to_text())), value(1));
  EXPECT_EQ(std::string(trim_spaces(value_or_raise(reader.GetField(74)).to_text())), value(64));
  EXPECT_EQ(std::string(trim_spaces(value_or_raise(reader.GetField(60)).to_text())), value(9));  // G10 Administracion
  // CapitalSocial has index 45, so its amount is 1000 + 45 = 1045.
  EXPECT_EQ(std::string(trim_spaces(value_or_raise(reader.GetField(52)).to_text())), "1045");   // G46 CapitalSocial
  raise_if_failed(reader.Close());
}

TEST_F(GlobalRegister, ARegisteredNifIsRewrittenOnlyWithActualizar) {
  RecordRef first = record("B1", "Primero");
  first->set(G::G19_Telefono1_String_15, Variant("910000001"));
  ASSERT_TRUE(crear(first));
  // A second creation for a registered NIF, without Actualizar, raises kBase + 60000.
  EXPECT_EQ(error_of([&] { crear(record("B1", "Segundo")); }), kBase + 60000);
  // The same call again checks the description and source. Without Actualizar, nothing is
  // rewritten between the two tries.
  try {
    crear(record("B1", "Segundo"));
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.description(), "Nif ya existe");
    EXPECT_EQ(e.source(), "Quirvana OLE Server");
  }
  // With Actualizar, the record is rewritten in place: reading B1 still finds one record.
  ASSERT_TRUE(crear(record("B1", "Segundo", true)));
  ASSERT_TRUE(e_->call("LeerDatosGlobales", {Variant("B1")}).to_bool());
  ASSERT_EQ(e_->get("ContadorDatosGlobal").to_int32(), 1);
  EXPECT_EQ(read(1, G::G02_Nombre_String_50), "Segundo");
  // The telephone given in the first record is now blank, so the rewrite takes every field from
  // the new record instead of merging.
  EXPECT_EQ(read(1, G::G19_Telefono1_String_15), "");  // every mapped field is set

  // A blank NIF: "Nif sin contenido", nothing written.
  try {
    // The NIF is all blanks. ADD_FAILURE catches a call that returns instead of raising.
    crear(record("   ", "Nadie"));
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), kBase + 60000);
    EXPECT_EQ(e.description(), "Nif sin contenido");
  }
  ASSERT_TRUE(crear(record("B2", "Otro", true)));  // Actualizar on a new NIF adds it
  ASSERT_TRUE(e_->call("LeerDatosGlobales", {Variant("")}).to_bool());
  EXPECT_EQ(e_->get("ContadorDatosGlobal").to_int32(), 2);
  // An unknown NIF answers false and resets the counter to 0.
  EXPECT_FALSE(e_->call("LeerDatosGlobales", {Variant("B9")}).to_bool());
  EXPECT_EQ(e_->get("ContadorDatosGlobal").to_int32(), 0);
}

TEST_F(GlobalRegister, NoCompanyIsNeeded) {
  ASSERT_TRUE(crear(record("B1", "Primero")));
  // Closing the company's tables does not stop the global register from working.
  cerrar_tablas(s(), true);
  EXPECT_TRUE(existe("B1"));
  EXPECT_TRUE(crear(record("B2", "Segundo")));
  EXPECT_TRUE(e_->call("LeerDatosGlobales", {Variant("B2")}).to_bool());
  // Before any company is opened the folder is the setting's.
  const std::string opened = server_state().carpeta_global;
  // B2, written before the folder was cleared, is still found, and B3 is found after the folder is
  // restored. In this fixture, both values lead to the same register file.
  server_state().carpeta_global.clear();
  EXPECT_TRUE(existe("B2"));
  EXPECT_TRUE(crear(record("B3", "Tercero")));
  // The opened folder is restored so later steps and teardown see it.
  server_state().carpeta_global = opened;
  EXPECT_TRUE(existe("B3"));
}

TEST_F(GlobalRegister, TwoProcessesRegisteringTheSameNifsLeaveOneRecordEach) {
  constexpr int kEach = 15;
  // Each process gets its own copy of next at the fork, so both walk the same NIFs in step.
  int next = 0;
  // The barrier is made before draw_in_two_processes forks, so both processes share it.
  testing_support::StepBarrier step(2);
  const std::vector<std::string> results = testing_support::draw_in_two_processes(
      root_ / "concurrent", kEach, [&]() -> std::string {
        step.wait();  // both processes on the same code at once
        // With kEach 15, the NIFs run from B100 to B114, all four characters long, which is why
        // substr(0, 4) below recovers the NIF.
        const std::string nif = "B" + std::to_string(100 + next++);
        try {
          return nif + (crear(record(nif, "Mismo")) ? " 1" : " 0");
        } catch (const AutomationError& e) {
          // A duplicate error counts as not created (0). Any other error is tagged "failed" and
          // fails the assertion below.
          return nif + (e.description() == "Nif ya existe" ? " 0" : " failed " + e.description());
        }
      });
  std::map<std::string, int> created;
  for (const std::string& r : results) {
    ASSERT_EQ(r.find("failed"), std::string::npos) << r;
    // Summing the final 1 or 0 per NIF across both processes must give exactly one creation for
    // each.
    created[r.substr(0, 4)] += r.back() == '1' ? 1 : 0;
  }
  ASSERT_EQ(created.size(), static_cast<std::size_t>(kEach));
  for (const auto& [nif, n] : created) EXPECT_EQ(n, 1) << nif;
  ASSERT_TRUE(e_->call("LeerDatosGlobales", {Variant("")}).to_bool());
  // The register holds exactly kEach records, with no second record for any NIF.
  EXPECT_EQ(e_->get("ContadorDatosGlobal").to_int32(), kEach);
}

// The register's own lock: a registration while another writer holds it
// waits, then finds the NIF that writer added.
TEST_F(GlobalRegister, ARegistrationWaitsForTheLockAndFindsTheNifWrittenUnderIt) {
  // The lock is a write unit begun on company "00" of the global folder. While holding it, this
  // process adds B77 named "Primero" straight into fields 3 and 2.
  const testing_support::LockRace race = testing_support::race_against_lock(
      [&] { return testing_support::begun_unit(server_state().carpeta_global, "00"); },
      [&] {
        TableReader reader;
        raise_if_failed(reader.Open(global_register_path()));
        raise_if_failed(reader.AddNew());
        raise_if_failed(reader.SetField(3, 0, Variant("B77")));
        raise_if_failed(reader.SetField(2, 0, Variant("Primero")));
        raise_if_failed(reader.Update());
        raise_if_failed(reader.Close());
      },
      [&] {
        // The child's exit code is 0 when the creation raises "Nif ya existe" for B77, 1 if it
        // created a record, and 2 for any other outcome.
        try {
          return crear(record("B77", "Segundo")) ? 1 : 2;
        } catch (const AutomationError& e) {
          return e.description() == "Nif ya existe" ? 0 : 2;
        }
      });
  // waited is true when the child was still blocked while the lock was held.
  EXPECT_TRUE(race.waited);
  EXPECT_EQ(race.exit_code, 0);
  ASSERT_TRUE(e_->call("LeerDatosGlobales", {Variant("B77")}).to_bool());
  EXPECT_EQ(e_->get("ContadorDatosGlobal").to_int32(), 1);
  // The stored name is the lock holder's, so the child's "Segundo" was never written.
  EXPECT_EQ(read(1, G::G02_Nombre_String_50), "Primero");
}

}  // namespace
}  // namespace brivane
