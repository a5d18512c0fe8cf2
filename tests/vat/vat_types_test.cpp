// VAT types: code rules, the types file of a reference installation read
// through Tiposiva, the lookup by total rate and the resolution of a VAT
// line's type.
#include <gtest/gtest.h>

#include <memory>

#include "link/store_failures.h"
#include "support/temp_root.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/enlace.h"
#include "link/record_classes.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "store/fixed_files.h"
#include "store/installation.h"
#include "store/server_state.h"
#include "vat/vat_types.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

// Pins how ValTIVA reads a code. Text that starts as a number reads as that number ('7' gives 7,
// '5x' gives 5, '-1' gives -1). A letter first gives 100, plus ten per letter after A, plus the
// digit: 'B3' gives 100 + 10 + 3 = 113 and 'Z9' gives 100 + 250 + 9 = 359. Lowercase lands past Z
// ('a0' gives 420), and a non-digit second character counts as 0 ('Ax' gives 100). Empty text,
// three characters or a bare letter give 0.
TEST(VatCodes, ValTIVAByLengthAndFirstCharacter) {
  struct Case {
    const char* des;
    std::int32_t number;
  } cases[] = {
      {"01", 1},  {"05", 5},   {"99", 99},  {"7", 7},   {"x", 0},    {"A0", 100},
      {"A5", 105}, {"B3", 113}, {"Z9", 359}, {"a0", 420}, {"-1", -1},  {"00", 0},
      {"", 0},    {"123", 0},  {"A", 0},    {"5x", 5},  {"Ax", 100}, {" 5", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(ValTIVA(c.des), c.number) << '"' << c.des << '"';
}

// CodigoTipoIva inverts ValTIVA on 0..359, with two digits below 100 and a letter and a digit
// above. Only that range is read back through ValTIVA, since -1 gives '-01' and 360 gives an empty
// code.
TEST(VatCodes, CodigoTipoIvaAndBack) {
  struct Case {
    std::int32_t number;
    const char* code;
  } cases[] = {{0, "00"},   {5, "05"},   {21, "21"}, {99, "99"},  {100, "A0"},
               {105, "A5"}, {113, "B3"}, {359, "Z9"}, {-1, "-01"}, {360, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(CodigoTipoIva(c.number), c.code) << c.number;
    if (c.number >= 0 && c.number <= 359) {
      EXPECT_EQ(ValTIVA(c.code), c.number) << c.code;
    }
  }
}

// An index that is a plain number reads as that number, with surrounding spaces ignored, so '105'
// and 'A5' both name type 105; empty text and '1e20' give no number.
TEST(VatCodes, IndexIsANumberOrACode) {
  EXPECT_EQ(vat_type_number_of_index("5"), 5);
  EXPECT_EQ(vat_type_number_of_index(" 12 "), 12);
  EXPECT_EQ(vat_type_number_of_index("105"), 105);
  EXPECT_EQ(vat_type_number_of_index("A5"), 105);
  EXPECT_EQ(vat_type_number_of_index("B3"), 113);
  EXPECT_EQ(vat_type_number_of_index(""), std::nullopt);
  EXPECT_EQ(vat_type_number_of_index("1e20"), std::nullopt);
}

// Text of at most two characters is read as a code without calling the lookup, so '21' stays type
// 21 even though the lookup would map it to 0. Longer text is a rate, looked up exactly once, and
// a lookup result of 0 gives code '00'. Empty text gives number 0 with an empty code, unlike '0'
// and '00'.
TEST(VatLineResolution, ThreeRulesByLength) {
  int lookups = 0;
  auto lookup = [&](std::string_view rate) -> std::int32_t {
    ++lookups;
    return rate == "21" ? 0 : rate == "26.2" ? 4 : rate == "12.5" ? 105 : 0;
  };
  struct Case {
    const char* text;
    std::int32_t number;
    const char* code;
    int lookups;
  } cases[] = {
      {"5", 5, "05", 0},      {"0", 0, "00", 0},     {"", 0, "", 0},
      {"00", 0, "00", 0},     {"A5", 105, "A5", 0},  {"21", 21, "21", 0},
      {"26.2", 4, "04", 1},   {"12.5", 105, "A5", 1}, {"99.9", 0, "00", 1},
  };
  for (const Case& c : cases) {
    lookups = 0;
    VatLineType t = resolve_vat_line_type(c.text, lookup);
    EXPECT_EQ(t.number, c.number) << '"' << c.text << '"';
    EXPECT_EQ(t.code, c.code) << '"' << c.text << '"';
    EXPECT_EQ(lookups, c.lookups) << '"' << c.text << '"';
  }
}

// Every test gets a fresh folder holding a reference installation under prog and datos, plus its
// own link object; message echo stays off while the test runs.
class VatTypesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<testing_support::TempRoot>("vat_types");
    root_ = temp_->path();
    // raise_if_failed makes a failed installation throw, so SetUp stops before any test body runs.
    raise_if_failed(install_reference((root_ / "prog").string(), (root_ / "datos").string()));
    e_ = create_enlace();
  }
  void TearDown() override {
    // The link object is released before the folder its files live in is removed.
    e_.reset();
    temp_.reset();
    set_message_echo(true);
  }

  // Replaces the VAT types file with `bytes`.
  void write_types(const std::string& bytes) {
    // Truncates the file and writes the bytes exactly; the temporary stream is closed before the
    // next read.
    std::ofstream(vat_types_path(), std::ios::binary | std::ios::trunc) << bytes;
  }

  // Calls Tiposiva through the link object. A null result is recorded as a failure but still
  // returned, so a caller that dereferences it must ASSERT first.
  std::shared_ptr<RecordObject> tipo(Variant index) {
    auto o = std::dynamic_pointer_cast<RecordObject>(e_->call("Tiposiva", {std::move(index)}).to_object());
    EXPECT_NE(o, nullptr);
    return o;
  }

  // This is what an unread record looks like: every text field empty and both rates zero.
  static void expect_empty(const RecordObject& r) {
    EXPECT_EQ(r.text(rec::tipo_iva::TIPO), "");
    EXPECT_EQ(r.text(rec::tipo_iva::Descripcion), "");
    EXPECT_EQ(r.text(rec::tipo_iva::ClaveOp), "");
    EXPECT_EQ(r.text(rec::tipo_iva::ClaveOp2), "");
    EXPECT_EQ(r.at(rec::tipo_iva::Cuota).to_double(), 0.0);
    EXPECT_EQ(r.at(rec::tipo_iva::Recargo).to_double(), 0.0);
  }

  std::unique_ptr<testing_support::TempRoot> temp_;
  fs::path root_;
  std::shared_ptr<Enlace> e_;
};

TEST_F(VatTypesFile, TiposivaByNumberAndByCode) {
  EXPECT_EQ(vat_types_path(), (root_ / "datos" / "Conceptos" / "IVA03.BVF").string());
  // An int, a digit string, a two-digit code and the double 4.4 all land on record 4.
  for (Variant index : {Variant(std::int32_t{4}), Variant("4"), Variant("04"), Variant(4.4)}) {
    auto r = tipo(index);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text(rec::tipo_iva::TIPO), "04");
    EXPECT_EQ(r->text(rec::tipo_iva::Descripcion), "IVA 21% + R.E. 5,2%  ");  // 21 characters
    EXPECT_EQ(r->at(rec::tipo_iva::Cuota).to_double(), 21.0);
    // Widened from single precision: not the double nearest to 5.2.
    EXPECT_EQ(r->at(rec::tipo_iva::Recargo).to_double(), static_cast<double>(5.2f));
    EXPECT_NE(r->at(rec::tipo_iva::Recargo).to_double(), 5.2);
  }
  auto igic = tipo(Variant("14"));
  EXPECT_EQ(igic->text(rec::tipo_iva::Descripcion), "IGIC INCREMENT. 9,5% ");
  EXPECT_EQ(igic->at(rec::tipo_iva::Cuota).to_double(), 9.5);
}

TEST_F(VatTypesFile, LetterCodesAndOperationKeys) {
  const VatType types[] = {{3, "TRES", 3.0f, 0.0f}, {105, "CIENTO CINCO", 12.0f, 0.5f}};
  std::string bytes = vat_types_file(types);
  // Type 105 sits in slot 104, so type n starts at (n - 1) * kVatRecordSize. Offset 21 is just
  // past the 21-character description, and the four bytes there set ClaveOp2 and then ClaveOp.
  bytes.replace(104 * kVatRecordSize + 21, 4, "E1 X");  // ClaveOp2 "E1", ClaveOp " X"
  write_types(bytes);
  for (const char* index : {"A5", "105"}) {
    auto r = tipo(Variant(index));
    EXPECT_EQ(r->text(rec::tipo_iva::TIPO), "A5");
    EXPECT_EQ(r->text(rec::tipo_iva::Descripcion), "CIENTO CINCO         ");
    EXPECT_EQ(r->text(rec::tipo_iva::ClaveOp2), "E1");
    // ClaveOp loses its leading space, while the description keeps its trailing spaces.
    EXPECT_EQ(r->text(rec::tipo_iva::ClaveOp), "X");
    // 12 and 0.5 are exact in single precision, so exact comparison holds here.
    EXPECT_EQ(r->at(rec::tipo_iva::Cuota).to_double(), 12.0);
    EXPECT_EQ(r->at(rec::tipo_iva::Recargo).to_double(), 0.5);
  }
}

TEST_F(VatTypesFile, TiposivaNeverRaisesLocally) {
  // Empty index (NULs removed): nothing read.
  expect_empty(*tipo(Variant(std::string("\0\0", 2))));
  // Record 0, a record beyond the end, a code of no type, an unreadable index.
  for (Variant index : {Variant("0"), Variant("00"), Variant("300"), Variant("zz"), Variant("-3"),
                        Variant::null()}) {
    expect_empty(*tipo(index));
  }
  // A missing folder for the file.
  fs::remove_all(root_ / "datos" / "Conceptos");
  auto r = tipo(Variant("1"));
  ASSERT_NE(r, nullptr);
  // Even with the folder gone, a record object comes back, and the failed reads leave no numbered
  // file open.
  EXPECT_EQ(server_state().numbered_files.count(), 0u);
}

// In web mode the service's list is asked for; without a login the request
// fails, and the error reply is raised (web_roads_test.cpp has the rest).
TEST_F(VatTypesFile, WebModeAsksTheServiceNotTheFile) {
  // An empty index still returns an empty record without reaching the service; only '1' goes out.
  // rfind at position 0 checks that the description starts with 'ERROR:'.
  e_->state().modo_web = true;
  expect_empty(*tipo(Variant("")));
  try {
    e_->call("Tiposiva", {Variant("1")});
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& err) {
    EXPECT_EQ(err.number(), kErrorBase + 50013);
    EXPECT_EQ(err.description().rfind("ERROR:", 0), 0u);
  }
}

TEST_F(VatTypesFile, ValTIVAThroughTheLinkObject) {
  EXPECT_EQ(e_->call("ValTIVA", {Variant("A5")}).to_int32(), 105);
  EXPECT_EQ(e_->call("ValTIVA", {Variant("05")}).to_int32(), 5);
}

// The lookup matches a rate against each type's Cuota plus Recargo. '26.2' finds type 4 (21 +
// 5.2), '0' finds the first type with both rates zero, and an unmatched rate gives 0. '10.0' has
// four characters, so resolve_vat_line_type looks it up rather than reading it as a code.
TEST_F(VatTypesFile, RateLookupOnTheReferenceTypes) {
  EXPECT_EQ(vat_type_by_rate("21"), 1);
  EXPECT_EQ(vat_type_by_rate("26.2"), 4);  // 21 + 5.2 in single precision
  EXPECT_EQ(vat_type_by_rate("11.4"), 5);
  EXPECT_EQ(vat_type_by_rate("9.5"), 14);
  EXPECT_EQ(vat_type_by_rate("0"), 7);  // first of the zero types
  EXPECT_EQ(vat_type_by_rate("18"), 21);
  EXPECT_EQ(vat_type_by_rate("33"), 0);
  EXPECT_EQ(server_state().numbered_files.count(), 0u);
  VatLineType t = resolve_vat_line_type("10.0");
  EXPECT_EQ(t.number, 2);
  EXPECT_EQ(t.code, "02");
}

TEST_F(VatTypesFile, RateLookupComparesSinglePrecisionSumsWithinRecord300) {
  // 1 + 0.18 in single precision is not the single nearest to 1.18.
  const VatType types[] = {{2, "UNO", 1.0f, 0.18f}, {3, "DOS", 2.0f, 0.5f},
                           {300, "ULTIMO", 40.0f, 0.0f}, {301, "FUERA", 50.0f, 0.0f}};
  write_types(vat_types_file(types));
  // So '1.18' matches nothing, while 2 + 0.5 is exact in single precision and finds type 3.
  EXPECT_EQ(vat_type_by_rate("1.18"), 0);
  EXPECT_EQ(vat_type_by_rate("2.5"), 3);
  // Record 300 is the last one searched, so type 301 is never found.
  EXPECT_EQ(vat_type_by_rate("40"), 300);
  EXPECT_EQ(vat_type_by_rate("50"), 0);
  EXPECT_EQ(vat_type_by_rate("0"), 1);  // the blank record 1
  // A file shorter than the types: records beyond the end are no types.
  write_types(vat_types_file(types).substr(0, 3 * kVatRecordSize));
  EXPECT_EQ(vat_type_by_rate("40"), 0);
}

}  // namespace
}  // namespace brivane
