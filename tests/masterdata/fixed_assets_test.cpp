// Fixed assets: CrearInmovilizado and LeerInmovilizado on the company's
// "inmo3" register, the attached PDF's contents, the exact errors.
#include <gtest/gtest.h>

#include <fstream>

#include "link/record_classes.h"
#include "masterdata/fixed_assets.h"
#include "masterdata_fixture.h"
#include "support/fake_web_service.h"
#include "web/web_login.h"

namespace brivane {
namespace {

using testing_support::kBase;
namespace I = rec::inmo;

// Fixture for the fixed-asset tests; each helper goes through the link object e_ that the
// master-data fixture opens on the posting tests' company.
class FixedAssets : public testing_support::MasterdataFixture {
 protected:
  // Builds an Inmo record with only the code and the PDF path set. With the default empty path,
  // the stored PDF reads back as "".
  RecordRef asset(const std::string& code, const std::string& pdf = "") {
    RecordRef r = make_record(RecordClass::Inmo);
    r->set(I::I01_Codigo_String_10, Variant(code));
    r->set(I::I50_ImagenPdf, Variant(pdf));
    return r;
  }
  // The record is passed wrapped as an object argument, and the call's answer is returned as a
  // bool; a raised AutomationError reaches the caller.
  bool crear(const RecordRef& r) { return e_->call("CrearInmovilizado", {Variant(ObjectRef(r))}).to_bool(); }
  // The error CrearInmovilizado raises: number and description.
  std::string error(const RecordRef& r) {
    // Subtracting kBase turns the raised number into the plain code the tests compare, so kBase +
    // 60000 becomes "60000 ...". A creation that succeeds gives "none", which tells success apart
    // from any error.
    try {
      crear(r);
    } catch (const AutomationError& e) {
      return std::to_string(e.number() - kBase) + " " + e.description();
    }
    return "none";
  }
  // Reads one property of the i-th record loaded by the last LeerInmovilizado. "(none)" marks an
  // index with no object, so a bad index shows up as a mismatch rather than a crash.
  std::string read(std::int32_t i, std::size_t property) {
    ObjectRef r = e_->call("Inmovilizado", {Variant(i)}).to_object();
    return r ? std::static_pointer_cast<RecordObject>(r)->at(property).to_text() : "(none)";
  }
};

TEST_F(FixedAssets, EveryPropertyIsStoredTrimmedAndReadBack) {
  // The code has blanks on both sides, so the read-back as "MAQ-01" below shows that storing trims
  // it.
  RecordRef r = asset(" MAQ-01 ");
  // Each property a value of its own that fits its field (some are one wide).
  const auto value = [](std::size_t i) { return std::string(1, static_cast<char>('!' + i)); };
  // Each property from index 1 up to, but not including, the PDF gets its value with a blank on
  // each side. The PDF path stays empty.
  for (std::size_t i = 1; i < I::I50_ImagenPdf; ++i) r->set(i, Variant(" " + value(i) + " "));
  ASSERT_TRUE(crear(r));
  // A second asset lets the code lookup below show that it selects one record, and the blank
  // lookup show that it lists both.
  ASSERT_TRUE(crear(asset("MAQ-02")));
  ASSERT_TRUE(e_->call("LeerInmovilizado", {Variant("MAQ-01")}).to_bool());
  ASSERT_EQ(e_->get("ContadorInmovilizado").to_int32(), 1);
  EXPECT_EQ(read(1, I::I01_Codigo_String_10), "MAQ-01");
  for (std::size_t i = 1; i < I::I50_ImagenPdf; ++i) EXPECT_EQ(read(1, i), value(i)) << i;
  // The PDF path was empty, so nothing was attached and the property reads back empty.
  EXPECT_EQ(read(1, I::I50_ImagenPdf), "");
  // The whole register, twice: listed once each time.
  for (int round = 0; round < 2; ++round) {
    // Reading twice checks that a second read replaces the list instead of adding to it: the count
    // stays 2, not 4.
    ASSERT_TRUE(e_->call("LeerInmovilizado", {Variant("")}).to_bool());
    EXPECT_EQ(e_->get("ContadorInmovilizado").to_int32(), 2);
  }
  // A code with no record answers false and resets the counter to 0 instead of keeping the
  // previous 2.
  EXPECT_FALSE(e_->call("LeerInmovilizado", {Variant("NADA")}).to_bool());
  EXPECT_EQ(e_->get("ContadorInmovilizado").to_int32(), 0);
}

TEST_F(FixedAssets, TheErrorsAndWhatTheyLeave) {
  ASSERT_TRUE(crear(asset("MAQ-01")));
  EXPECT_EQ(error(asset("MAQ-01")), "60000 Codigo ya existe");
  EXPECT_EQ(error(asset("  ")), "60000 Codigo sin contenido");
  // Neither failed creation added anything: only MAQ-01 is listed.
  ASSERT_TRUE(e_->call("LeerInmovilizado", {Variant("")}).to_bool());
  EXPECT_EQ(e_->get("ContadorInmovilizado").to_int32(), 1);
  // With the company's tables closed, the next creation raises "Empresa no Abierta".
  cerrar_tablas(s(), true);
  EXPECT_EQ(error(asset("MAQ-02")), "60000 Empresa no Abierta");
}

TEST_F(FixedAssets, ThePdfIsStoredWholeAndAMissingOneIsLeftEmpty) {
  const std::string pdf = (root_ / "factura.pdf").string();
  // The read-back at the end expects these bytes without the blanks at either end.
  std::string contents = "  %PDF-1.4\n\x01\xe9 binary\xff  ";
  std::ofstream(pdf, std::ios::binary) << contents;
  ASSERT_TRUE(crear(asset("MAQ-01", pdf)));
  const std::string missing = (root_ / "no_existe.pdf").string();
  // A path to a file that does not exist still creates the asset, and an empty file is then found
  // at that path.
  ASSERT_TRUE(crear(asset("MAQ-02", missing)));
  EXPECT_TRUE(std::filesystem::exists(missing));
  EXPECT_EQ(std::filesystem::file_size(missing), 0u);
  // A folder that does not exist is a failure, and nothing is added.
  EXPECT_NE(error(asset("MAQ-03", (root_ / "no" / "x.pdf").string())), "none");

  // Only MAQ-01 and MAQ-02 are listed; the failed MAQ-03 added nothing.
  ASSERT_TRUE(e_->call("LeerInmovilizado", {Variant("")}).to_bool());
  ASSERT_EQ(e_->get("ContadorInmovilizado").to_int32(), 2);
  // The read-back is converted from UTF-8 to cp1252 before it is compared with the bytes that were
  // written.
  EXPECT_EQ(utf8_to_cp1252(read(1, I::I50_ImagenPdf)), "%PDF-1.4\n\x01\xe9 binary\xff");
  EXPECT_EQ(read(2, I::I50_ImagenPdf), "");
}

// A standalone test with its own temporary root, fake web service and link object; the fixture's
// company is not used.
TEST(FixedAssetsWeb, InWebModeCreationAnswersFalseAndReadingFindsNothing) {
  testing_support::TempRoot root{"assets_web"};
  testing_support::FakeWebService web;
  std::shared_ptr<Enlace> e = create_enlace();
  set_message_echo(false);
  // An empty answer means the login went through, which puts the link in web mode.
  ASSERT_EQ(iniciar_sesion_web(e->state(), "u", "p", web.base_url()), "");
  // No company is opened locally, so the company code is set directly on the link state.
  e->state().codigo_empresa = "01";
  RecordRef r = make_record(RecordClass::Inmo);
  r->set(I::I01_Codigo_String_10, Variant("MAQ-01"));
  // In web mode, creation answers false instead of raising.
  EXPECT_FALSE(e->call("CrearInmovilizado", {Variant(ObjectRef(r))}).to_bool());
  EXPECT_FALSE(e->call("LeerInmovilizado", {Variant("")}).to_bool());
  set_message_echo(true);
}

}  // namespace
}  // namespace brivane
