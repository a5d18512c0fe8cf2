/*
 * Checks the conversions between UTF-8 text and single-byte Windows-1252 in both directions. It
 * runs a round trip over all 256 byte values and converts paired strings each way. It also checks
 * the failures: utf8_to_cp1252 raises an AutomationError that gives a byte offset, and
 * try_utf8_to_cp1252 returns no value for the same inputs.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include "platform/automation_error.h"

namespace brivane {
namespace {

TEST(Cp1252, EveryByteSurvivesAReadAndAWrite) {
  std::string all;
  // Builds one string holding each byte value from 0 to 255 once, in order, so the round trip
  // covers every code.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = cp1252_to_utf8(all);
  EXPECT_EQ(utf8_to_cp1252(utf8), all);
}

TEST(Cp1252, ConvertsTheCharactersOfTheHighRows) {
  struct Case {
    const char* utf8;
    const char* bytes;
  };
  const Case cases[] = {
      {"Número", "N\xFAmero"},
      {"AÑADIR año", "A\xD1" "ADIR a\xF1o"},
      {"€ 10", "\x80 10"},
      {"Œuvre – “x”", "\x8Cuvre \x96 \x93x\x94"},
      {"Žž Ÿ", "\x8E\x9E \x9F"},
      {"*** MAYOR SIN TÍTULO ***", "*** MAYOR SIN T\xCDTULO ***"},
      // ASCII before, after and between the others
      {"plain ascii only", "plain ascii only"},
      {"", ""},
      {"é", "\xE9"},
      {"abcdefgh€", "abcdefgh\x80"},
      {"€abcdefgh", "\x80" "abcdefgh"},
      {"a€b", "a\x80" "b"},
  };
  for (const Case& c : cases) {
    // Each pair is checked both ways, so a pair that converts correctly in only one direction
    // still fails.
    EXPECT_EQ(utf8_to_cp1252(c.utf8), c.bytes) << c.utf8;
    EXPECT_EQ(cp1252_to_utf8(c.bytes), c.utf8) << c.utf8;
  }
}

TEST(Cp1252, TheFailureNamesTheByteAfterAnAsciiRun) {
  const struct {
    const char* utf8;
    const char* message;
  } cases[] = {
      {"\xFF", "invalid UTF-8 at byte 0"},
      {"abcd\xFF", "invalid UTF-8 at byte 4"},
      {"ab\xC3\xA9z\xFF", "invalid UTF-8 at byte 5"},
      {"abc 東", "character U+6771 at byte 4 has no Windows-1252 code"},
  };
  // Offsets count bytes of the UTF-8 input. In the third case a two-byte sequence takes bytes 2
  // and 3 and z is byte 4, so the bad byte is byte 5.
  for (const auto& c : cases) {
    try {
      utf8_to_cp1252(c.utf8);
      ADD_FAILURE() << "converted " << c.utf8;
    } catch (const AutomationError& e) {
      EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
    }
  }
}

TEST(Cp1252, TextThatCannotBeHeldFailsWithFiveAndNoResult) {
  const char* bad[] = {
      "Tokyo 東京",         // no 1252 code
      "snow \xE2\x98\x83",  // U+2603
      "\xC0\xAF",           // overlong "/"
      "cut \xE2\x82",       // truncated sequence
      "\xED\xA0\x80",       // surrogate
      "\xFF",               // not a lead byte
  };
  for (const char* text : bad) {
    try {
      utf8_to_cp1252(text);
      ADD_FAILURE() << "converted " << text;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 5u) << text;
    }
    // The optional form must give no value for each input the throwing form rejects.
    EXPECT_FALSE(try_utf8_to_cp1252(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace brivane
