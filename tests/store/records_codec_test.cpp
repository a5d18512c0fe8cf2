// Number texts, two-digit numbers, definition parsing and the record codec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/automation_error.h"
#include "store/number_text.h"
#include "store/record_codec.h"
#include "store/table_definition.h"
#include "records_test_util.h"

namespace brivane {
namespace {

// ---------------------------------------------------------------- numbers

// The cancel mark covers a record's first bytes, all of them when the record
// is shorter than the mark; a record is cancelled exactly when it starts with
// as much of the mark as fits, whoever wrote it.
TEST(CancelMark, CoversTheFirstBytesOfAnyRecordLength) {
  // Each case pairs a record with how it reads after marking: the mark replaces as many leading
  // bytes as the record has, up to the mark's seven. So "abc" becomes "ANU", and "0123456789"
  // keeps its last three bytes as "ANULADO789".
  struct Case {
    std::string record;
    std::string marked;
  } cases[] = {
      {"abc", "ANU"},
      {"1234567", "ANULADO"},
      {"0123456789", "ANULADO789"},
      {"x", "A"},
  };
  // Each record must start unmarked, so the check after marking proves the write, and not the
  // original bytes, made it cancelled.
  for (const Case& c : cases) {
    std::string r = c.record;
    EXPECT_FALSE(has_cancel_mark(r)) << c.record;
    put_cancel_mark(r);
    EXPECT_EQ(r, c.marked);
    EXPECT_TRUE(has_cancel_mark(r)) << c.record;
  }
  // Records read from a file: a short record holding the start of the mark
  // was cancelled; a longer one needs the whole mark.
  struct Read {
    // A read record counts as cancelled when its leading bytes match as much of the mark as fits.
    // "AN" and "ANULAD" are short and hold a prefix, so they count. "ANULADX" has seven bytes, so
    // it needs the whole mark and fails. The comparison is case-sensitive and anchored at byte 0,
    // so "anulado" and " ANULADO" fail. Bytes after the seventh are ignored, so "ANULADOS" counts.
    const char* record;
    bool cancelled;
  } reads[] = {{"", false},          {"AN", true},           {"ANULAD", true},
               {"ANULADX", false},   {"anulado", false},     {" ANULADO", false},
               {"ANULADO ", true},   {"ANULADOS", true}};
  for (const Read& r : reads) EXPECT_EQ(has_cancel_mark(r.record), r.cancelled) << r.record;
}

// `digits` is the count of significant digits. A zero before the point is dropped (".5"), and
// negative zero prints "0". The exponent form appears once the integer part needs more digits than
// allowed: 1234567890123456 has 16 digits, so at 15 it becomes "1.23456789012346E+15". Rounding to
// 15 digits hides the binary error in 0.1 + 0.2, giving ".3".
TEST(NumberText, SlotForm) {
  struct Case {
    double v;
    int digits;
    const char* text;
  } cases[] = {
      {0.5, 15, ".5"},          {-0.25, 15, "-.25"},      {-2.25, 15, "-2.25"},
      {0.0, 15, "0"},           {-0.0, 15, "0"},          {12.0, 15, "12"},
      {-7.0, 15, "-7"},         {1e20, 15, "1E+20"},      {1.5e-5, 15, "1.5E-05"},
      {0.0001, 15, ".0001"},    {123456789012345.0, 15, "123456789012345"},
      {1234567890123456.0, 15, "1.23456789012346E+15"},   {0.1 + 0.2, 15, ".3"},
      {1.0 / 3.0, 15, ".333333333333333"},               {-1.0 / 3.0, 15, "-.333333333333333"},
      // singles: 7 significant digits of the stored single
      {static_cast<double>(5.2f), 7, "5.2"},             {static_cast<double>(0.1f), 7, ".1"},
      {1234567.0, 7, "1234567"},                        {12345678.0, 7, "1.234568E+07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slot_number_text(c.v, c.digits), c.text) << c.v;
  }
}

// The slot form is printf's "%.*G" with the zero before the point dropped,
// at every number of digits.
TEST(NumberText, SlotFormIsPrintfsGeneralForm) {
  // The values reach the extremes: the largest and smallest doubles, a subnormal, infinity, and
  // 99999.5, whose rounding at few digits carries into a new power of ten.
  const double values[] = {1.0,     -1.0,     0.5,      1e-5,      1.5e-5,   123456.789, 1e15,
                           1e16,    1e17,     1e-300,   1.7e308,   -4.9e-324, 2.0 / 3.0, 99999.5,
                           9.99999, 0.000123, 1234567.0, 12345678.0, 1e100,   -1e-100,   HUGE_VAL};
  for (double v : values) {
    for (int digits = 1; digits <= 17; ++digits) {
      char printed[64];
      std::snprintf(printed, sizeof printed, "%.*G", digits, v);
      std::string want = printed;
      // `z` skips a minus sign. The '0' is erased only when a '.' follows it, so "0.5" becomes
      // ".5" and "-0.25" becomes "-.25", while a lone "0" stays.
      const std::size_t z = want[0] == '-' ? 1 : 0;
      if (want.size() > z + 1 && want[z] == '0' && want[z + 1] == '.') want.erase(z, 1);
      EXPECT_EQ(slot_number_text(v, digits), want) << v << " at " << digits << " digits";
    }
  }
}

// A number that is not negative gets a blank where the sign would be, so every text starts with a
// sign position: 12 gives " 12" and -3 gives "-3".
TEST(NumberText, PlainFormHasLeadingBlankWhenNotNegative) {
  EXPECT_EQ(plain_number_text(12), " 12");
  EXPECT_EQ(plain_number_text(0.5), " .5");
  EXPECT_EQ(plain_number_text(0), " 0");
  EXPECT_EQ(plain_number_text(-0.25), "-.25");
  EXPECT_EQ(plain_number_text(-3), "-3");
  EXPECT_EQ(plain_number_text(1e20), " 1E+20");
}

// The cases show that blanks, tabs and newlines are skipped even between digits ("1 2 3" gives
// 123). Reading stops at the first byte that cannot continue the number, and 'D' works as an
// exponent letter ("2D2" gives 200). An exponent with no digits leaves the mantissa alone ("12e-"
// gives 12). A second sign ends the number at 0. A comma is not a decimal point, and underflow
// gives 0.
TEST(NumberText, LeadingValue) {
  struct Case {
    const char* text;
    double v;
  } cases[] = {
      {"12.5", 12.5},   {"  12.5abc", 12.5}, {"1 2 3", 123},    {"\t-\n4.5", -4.5},
      {".5", 0.5},      {"-.25", -0.25},     {"", 0},           {"  ", 0},
      {"abc", 0},       {"-", 0},            {".", 0},          {"1e3", 1000},
      {"1E+2x", 100},   {"2D2", 200},        {"12E", 12},       {"12e-", 12},
      {"+7", 7},        {"--1", 0},          {"1.2.3", 1.2},    {"1e-400", 0},
      {"0012", 12},     {"3,5", 3},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(leading_value(c.text), c.v) << "'" << c.text << "'";
  }
  // A very long run of digits keeps its magnitude.
  std::string big = "1" + std::string(300, '0');
  // A run of 301 digits must give 1e300 rather than overflow, so the digits are not gathered in a
  // fixed-size integer.
  EXPECT_DOUBLE_EQ(leading_value(big), 1e300);
}

// A value beyond the double range raises AutomationError number 6 instead of returning infinity.
TEST(NumberText, LeadingValueOverflowIsError6) {
  try {
    leading_value("1e400");
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 6u);
  }
  // 401 nines overflow from their digit count alone, with no exponent.
  EXPECT_THROW(leading_value("9" + std::string(400, '9')), AutomationError);
}

TEST(NumberText, SlotTextReadsBackToTheSameNumber) {
  // Each slot text must read back exactly as std::stod reads it, and within a relative 1e-15 of
  // the original value.
  for (double v : {0.5, -2.25, 1e20, 123.456, -0.001, 98765.4321, 0.1 + 0.2}) {
    EXPECT_EQ(leading_value(slot_number_text(v, 15)), std::stod(slot_number_text(v, 15))) << v;
    EXPECT_NEAR(leading_value(slot_number_text(v, 15)), v, std::fabs(v) * 1e-15) << v;
  }
  // Beyond 15 significant digits a read and a write keep 15 of them.
  double seventh = 1.0 / 7.0;
  EXPECT_EQ(slot_number_text(seventh, 15), ".142857142857143");
  EXPECT_NE(leading_value(slot_number_text(seventh, 15)), seventh);
}

// ------------------------------------------------------ two-digit numbers

TEST(TwoDigitValue, Table) {
  // Each byte counts as its code minus '0', tens then units. So "I1" gives (73 - 48) * 10 + 1 =
  // 251, and "I:" gives 25 * 10 + 10 = 260. Both " 7" and "7 " give 7, so a blank or minus beside
  // a digit leaves that digit as the whole value.
  struct Case {
    const char* two;
    int v;
  } cases[] = {
      {"12", 12}, {" 7", 7},   {"7 ", 7},   {"  ", 0},   {"00", 0},  {"09", 9},
      {"99", 99}, {"I1", 251}, {"I9", 259}, {"I:", 260}, {" 0", 0},  {"0 ", 0},
      {"A0", 170}, {"\0\0", 0}, {"-5", 5},  {"5-", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(two_digit_value(c.two[0], c.two[1]), c.v) << "'" << c.two << "'";
  }
  // Bytes above 127 count as their unsigned code.
  EXPECT_EQ(two_digit_value('\xff', '\xff'), (255 - 48) * 10 + (255 - 48));
}

// ------------------------------------------------------------ definitions

TEST(TableDefinition, FieldsOffsetsAndMap) {
  // The header's "06" is the field count. Each field call gives length, type, name and number. For
  // type codes 01, 03, 05 and 82 the byte size comes from the type, not the declared length. That
  // gives sizes 10, 2, 8, 8, 6 and 8, offsets 0, 10, 12, 20, 28 and 34, and a record length of 42.
  DefinitionBuilder b;
  b.header("06", "PLAN DE CUENTAS")
      .field("10", "00", "CUENTA", "01")
      .field("02", "01", "ENTERO", "  ")   // 2 bytes whatever the declared length
      .field("99", "03", "DOBLE", "07")    // 8 bytes
      .field("08", "03", "DOBLE", "  ")    // repetition 1 of field 7
      .field("  ", "05", "FECHA", "05")    // 6 bytes
      .field("03", "82", "OTRO DOBLE", "05");  // last one wins the map entry
  TableDefinition def;
  ASSERT_TRUE(parse_definition(b.bytes, def).ok());
  ASSERT_EQ(def.field_count(), 6);
  // The title and field names keep their trailing blanks, padded to 23 characters.
  EXPECT_EQ(def.title, "PLAN DE CUENTAS        ");
  int bytes[] = {10, 2, 8, 8, 6, 8};
  std::uint32_t offsets[] = {0, 10, 12, 20, 28, 34};
  for (int p = 1; p <= 6; ++p) {
    EXPECT_EQ(def.field(FieldNo{p}).bytes, bytes[p - 1]) << p;
    EXPECT_EQ(def.offset(p), offsets[p - 1]) << p;
  }
  EXPECT_EQ(def.record_length, 42u);
  // The position one past the last field gives the record length plus one.
  EXPECT_EQ(def.offset(7), 43u);  // L + 1
  EXPECT_EQ(def.position_of(1), 1);
  // position_of maps a field number to its 1-based position. Number 07 is field 3, and number 05
  // belongs to both fields 5 and 6, so the later field 6 wins. Number 2 is used by no field, so it
  // gives 0.
  EXPECT_EQ(def.position_of(7), 3);
  EXPECT_EQ(def.position_of(7) + 1, 4);  // repetition 1
  EXPECT_EQ(def.position_of(5), 6);
  EXPECT_EQ(def.position_of(2), 0);
  EXPECT_EQ(def.field(FieldNo{1}).name, "CUENTA                 ");
  EXPECT_EQ(def.key_count, 0);
}

TEST(TableDefinition, KeyRecordsI1ToI9AndColonGiveKeys1To10) {
  DefinitionBuilder b;
  b.header("02").field("10", "00", "A", "01").field("05", "00", "B", "02");
  // The name's second byte goes through two_digit_value, so ':' (one past '9') gives key 10. Keys
  // are stored from index 1.
  const char* names[] = {"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8", "I9", "I:"};
  for (const char* n : names) b.key(n, "01", "01", "03");
  TableDefinition def;
  ASSERT_TRUE(parse_definition(b.bytes, def).ok());
  EXPECT_EQ(def.key_count, 10);
  for (int k = 1; k <= 10; ++k) {
    ASSERT_EQ(def.keys[static_cast<std::size_t>(k)].segment_count, 1) << k;
  }
}

TEST(TableDefinition, SegmentThroughFieldNumberMap) {
  DefinitionBuilder b;
  // The key calls give position, start, length and an optional field number. When the position is
  // "00" or blank, the number picks the field through the number map: 09 is field B at position 2,
  // and 02 is field C at position 3. The longest key is key 1, at 3 + 2 = 5 bytes.
  b.header("03")
      .field("04", "00", "A", "05")
      .field("06", "00", "B", "09")
      .field("03", "00", "C", "02")
      .key("I1", "00", "02", "03", "09")   // position from field number 9 -> 2
      .key("I1", "  ", "01", "02", "02")   // blank position: number 2 -> 3
      .key("I2", "01", "01", "04", "09");  // position given: number ignored
  TableDefinition def;
  ASSERT_TRUE(parse_definition(b.bytes, def).ok());
  ASSERT_EQ(def.key_count, 2);
  const KeyDef& k1 = def.keys[1];
  ASSERT_EQ(k1.segment_count, 2);
  EXPECT_EQ(k1.segments[0].position, 2);
  EXPECT_EQ(k1.segments[0].start, 2);
  EXPECT_EQ(k1.segments[0].length, 3);
  EXPECT_EQ(k1.segments[1].position, 3);
  EXPECT_EQ(def.keys[2].segments[0].position, 1);
  EXPECT_EQ(def.longest_key(), 5);

  // Key values: segment texts cut from their start, shorter at the end.
  std::string slots[] = {"", "ABCD", "xyz123", "QR"};
  std::string v;
  append_key_value(def, 1, [&](int p) { return std::string_view(slots[p]); }, v);
  EXPECT_EQ(v, "yz1QR");
}

TEST(TableDefinition, KeyListEndsAtControlCharacterAndSkipsOthers) {
  DefinitionBuilder b;
  // A record not starting with 'I' is skipped, but one starting with a control byte ends the key
  // list, so I3 is never loaded.
  b.header("01").field("04", "00", "A", "01")
      .key("I1", "01", "01", "02")
      .raw("XX something else")   // skipped
      .key("I2", "01", "01", "01")
      .raw(std::string("\0\0", 2))  // ends the list
      .key("I3", "01", "01", "01");
  TableDefinition def;
  ASSERT_TRUE(parse_definition(b.bytes, def).ok());
  EXPECT_EQ(def.key_count, 2);
  EXPECT_EQ(def.keys[3].segment_count, 0);
}

TEST(TableDefinition, RefusedDefinitions) {
  struct Case {
    const char* what;
    std::string bytes;
    DefinitionProblem problem;
  };
  // `base` builds two sound fields, so each key case fails only because of its own key record.
  auto base = [] { return DefinitionBuilder().header("02").field("04", "00", "A", "01").field("02", "00", "B", "02"); };
  // "A0" reads as 170 fields, above 99. "I;" is key 11, one past the ten allowed. A key may have
  // five segments at most, so the sixth is refused. Position 3 lies beyond the two fields. Field
  // number 44 is not in the map, and segment starts count from 1.
  Case cases[] = {
      {"empty", "", DefinitionProblem::NoFields},
      {"blank count", DefinitionBuilder().header("  ").field("04", "00", "A", "01").bytes,
       DefinitionProblem::NoFields},
      {"count above 99", DefinitionBuilder().header("A0").bytes, DefinitionProblem::TooManyFields},
      {"truncated", base().bytes.substr(0, 80), DefinitionProblem::Truncated},
      {"text field above 99", DefinitionBuilder().header("01").field("A0", "00", "A", "01").bytes,
       DefinitionProblem::BadField},
      {"key number 11", base().key("I;", "01", "01", "01").bytes, DefinitionProblem::BadKey},
      {"key I blank", base().key("I ", "01", "01", "01").bytes, DefinitionProblem::BadKey},
      {"sixth segment", base().key("I1", "01", "01", "01").key("I1", "01", "01", "01")
                            .key("I1", "01", "01", "01").key("I1", "01", "01", "01")
                            .key("I1", "01", "01", "01").key("I1", "01", "01", "01").bytes,
       DefinitionProblem::BadKey},
      {"segment beyond fields", base().key("I1", "03", "01", "01").bytes, DefinitionProblem::BadKey},
      {"unmapped field number", base().key("I1", "00", "01", "01", "44").bytes,
       DefinitionProblem::BadKey},
      {"start 0", base().key("I1", "01", "00", "01").bytes, DefinitionProblem::BadKey},
      {"too large", std::string(kMaxDefinitionFile + 1, '1'), DefinitionProblem::TooLarge},
  };
  for (const Case& c : cases) {
    TableDefinition def;
    ParseResult r = parse_definition(c.bytes, def);
    EXPECT_EQ(r.problem, c.problem) << c.what;
    // Every refusal must also carry a non-empty detail text.
    EXPECT_FALSE(r.detail.empty()) << c.what;
  }
}

// Keys are loaded one at a time, so a failure at "I;" keeps I1 loaded and the count at 1.
TEST(TableDefinition, BadKeyKeepsTheKeysLoadedBeforeIt) {
  DefinitionBuilder b;
  b.header("01").field("04", "00", "A", "01").key("I1", "01", "01", "02").key("I;", "01", "01", "01");
  TableDefinition def;
  ASSERT_TRUE(parse_fields(b.bytes, def).ok());
  EXPECT_EQ(load_keys(b.bytes, def).problem, DefinitionProblem::BadKey);
  EXPECT_EQ(def.key_count, 1);
}

TEST(TableDefinition, TitleCase) {
  // Words split only at blanks: surrounding blanks are trimmed and each word keeps its first byte
  // while the rest is lowered. So "IVA/IGIC" becomes "Iva/igic".
  EXPECT_EQ(title_case("  PLAN DE CUENTAS        "), "Plan De Cuentas");
  EXPECT_EQ(title_case("LIBRO DE IVA/IGIC"), "Libro De Iva/igic");
  EXPECT_EQ(title_case("\xC1REA \xD1"), "\xC1rea \xD1");  // Área Ñ in 1252
  EXPECT_EQ(title_case(""), "");
}

// ------------------------------------------------------------------ codec

TableDefinition codec_definition() {
  DefinitionBuilder b;
  b.header("08")
      .field("07", "00", "TEXTO", "01")
      .field("02", "01", "ENTERO", "02")
      .field("04", "04", "LARGO", "03")
      .field("04", "02", "SIMPLE", "04")
      .field("08", "03", "DOBLE", "05")
      .field("06", "05", "FECHA", "06")
      .field("04", "10", "MEMO", "07")
      .field("08", "84", "DOBLE 84", "08");
  TableDefinition def;
  EXPECT_TRUE(parse_definition(b.bytes, def).ok());
  return def;
}

TEST(RecordCodec, DecodesEveryTypeIntoItsSlotForm) {
  TableDefinition def = codec_definition();
  ASSERT_EQ(def.record_length, 7u + 2 + 4 + 4 + 8 + 6 + 4 + 8);
  Slots slots;
  // prepare_slots starts each slot as blanks of the field's length, including the 8-byte double.
  prepare_slots(def, slots);
  EXPECT_EQ(slots[1], "       ");
  EXPECT_EQ(slots[5], "        ");
  slots[1] = "4300001";
  slots[2] = "-12";
  slots[3] = "  123456";
  slots[4] = "5.2";
  slots[5] = ".5";
  slots[6] = "B31231";
  slots[7] = std::string("\0\0\0\0", 4);
  slots[8] = "-2.25";
  std::string rec;
  encode_record(def, slots, rec);
  Slots back;
  decode_record(def, rec, back);
  EXPECT_EQ(back[1], "4300001");
  EXPECT_EQ(back[2], "-12");
  // Numbers come back in slot form, so leading blanks are lost: "  123456" returns "123456". The
  // single 5.2 returns "5.2" because singles print with 7 significant digits.
  EXPECT_EQ(back[3], "123456");
  EXPECT_EQ(back[4], "5.2");
  EXPECT_EQ(back[5], ".5");
  EXPECT_EQ(back[6], "B31231");
  EXPECT_EQ(back[7], std::string("\0\0\0\0", 4));
  EXPECT_EQ(back[8], "-2.25");
  // The raw field bytes, read from their offsets with the type codecs, hold the binary values the
  // slots named.
  EXPECT_EQ(DobleDeTexto(rec.substr(def.offset(5))), 0.5);
  EXPECT_EQ(EnteroDeTexto(rec.substr(def.offset(2))), -12);
  EXPECT_EQ(LargoDeTexto(rec.substr(def.offset(3))), 123456);
  EXPECT_EQ(SimpleDeTexto(rec.substr(def.offset(4))), 5.2f);
  // Numbers read straight from the bytes agree with the slots; a text
  // field gives its leading number.
  auto number = [&](int p) { return field_number(def.field(FieldNo{p}), rec.data() + def.offset(p)); };
  EXPECT_EQ(number(1), 4300001.0);
  EXPECT_EQ(number(2), -12.0);
  EXPECT_EQ(number(3), 123456.0);
  EXPECT_EQ(number(4), static_cast<double>(5.2f));
  EXPECT_EQ(number(5), 0.5);
  EXPECT_EQ(number(8), -2.25);
}

// Slot text is read by leading_value first, so "1 2" stores 12 and "x" stores 0. Halves round to
// even: 12.5 gives 12, 13.5 gives 14, and -3.5 gives -4.
TEST(RecordCodec, WholeTypesRoundHalvesToEven) {
  TableDefinition def = codec_definition();
  struct Case {
    const char* slot;
    std::int16_t stored;
  } cases[] = {{"12.5", 12}, {"13.5", 14}, {"  12.5", 12}, {"-2.5", -2}, {"-3.5", -4},
               {"2.4999", 2}, {"", 0}, {"  ", 0}, {"x", 0}, {"1 2", 12}, {"32767", 32767},
               {"-32768", -32768}};
  char out[2];
  for (const Case& c : cases) {
    encode_field(def.field(FieldNo{2}), c.slot, out);
    EXPECT_EQ(EnteroDeTexto(std::string_view(out, 2)), c.stored) << "'" << c.slot << "'";
  }
  char out4[4];
  encode_field(def.field(FieldNo{3}), "2147483647", out4);
  EXPECT_EQ(LargoDeTexto(std::string_view(out4, 4)), 2147483647);
  // -0.5 rounds to the even 0 in the 4-byte type too.
  encode_field(def.field(FieldNo{3}), "-0.5", out4);
  EXPECT_EQ(LargoDeTexto(std::string_view(out4, 4)), 0);
}

TEST(RecordCodec, ValueOutsideItsTypeIsOverflowAndWritesNothing) {
  TableDefinition def = codec_definition();
  Slots slots;
  prepare_slots(def, slots);
  std::string rec(def.record_length, 'Z');
  // Each text falls outside its type: 32768 and 2147483648 exceed their integers, and 1e39 is
  // beyond a single. -32768.6 rounds to -32769. Every slot starts from the prepared copy, so only
  // one field overflows per case.
  for (auto [p, text] : {std::pair{2, "32768"}, {3, "2147483648"}, {4, "1e39"}, {2, "-32768.6"}}) {
    Slots s = slots;
    s[static_cast<std::size_t>(p)] = text;
    try {
      encode_record(def, s, rec);
      ADD_FAILURE() << "no overflow for " << text;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 6u) << text;
    }
    // The record still holds its 'Z' fill, so an overflow in any field leaves every byte
    // unwritten.
    EXPECT_EQ(rec, std::string(def.record_length, 'Z'));
  }
}

TEST(RecordCodec, TextSlotsArePaddedOrCut) {
  TableDefinition def = codec_definition();
  char out[7];
  // A text shorter than the field is padded with blanks, and a longer one is cut to the field's 7
  // bytes.
  encode_field(def.field(FieldNo{1}), "AB", out);
  EXPECT_EQ(std::string(out, 7), "AB     ");
  encode_field(def.field(FieldNo{1}), "ABCDEFGHIJ", out);
  EXPECT_EQ(std::string(out, 7), "ABCDEFG");
}

TEST(RecordCodec, NumberCodecsOnShortTexts) {
  // Missing bytes count as zero, and the first byte is the lowest: "\x00\x01" gives 256.
  EXPECT_EQ(EnteroDeTexto(""), 0);
  EXPECT_EQ(EnteroDeTexto("\x01"), 1);
  EXPECT_EQ(LargoDeTexto(std::string("\x00\x01", 2)), 256);
  EXPECT_EQ(DobleDeTexto(TextoDeDoble(-2.25)), -2.25);
  EXPECT_EQ(TextoDeDoble(0.5).size(), 8u);
}

}  // namespace
}  // namespace brivane
