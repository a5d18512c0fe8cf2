// Patterns of the ledger queries: every kind of token, whole-text
// matching, letter case, and the malformed patterns that must not fail.
#include <gtest/gtest.h>

#include <string>

#include "queries/pattern.h"

namespace brivane {
namespace {

TEST(Pattern, TableOfCases) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      // Literals match the whole text only, letter case significant.
      {"430", "430", true},
      {"430", "4300", false},
      {"430", "43", false},
      {"CAJA", "caja", false},
      {"", "", true},
      {"", "4", false},
      // Stars: any run, the empty one included; several stars.
      {"43*", "43", true},
      {"43*", "4300001", true},
      {"43*", "4", false},
      {"*", "", true},
      {"*0", "4300", true},
      {"*0", "4301", false},
      {"4*0*1", "4300001", true},
      {"4*0*1", "4300002", false},
      {"**", "x", true},
      {"CAJA*", "CAJA      ", true},
      // ? and #.
      {"43?", "430", true},
      {"43?", "43", false},
      {"43?????", "4300001", true},
      {"43?????", "4300001   ", false},
      {"4#", "43", true},
      {"4#", "4A", false},
      {"4#*", "4x", false},
      // Lists, ranges, negated lists.
      {"4[03]", "40", true},
      {"4[03]", "43", true},
      {"4[03]", "41", false},
      {"[0-9][0-9]", "47", true},
      {"[0-9][0-9]", "4A", false},
      {"[!4]*", "572", true},
      {"[!4]*", "430", false},
      {"[!0-3]", "7", true},
      {"[!0-3]", "2", false},
      {"[a-c]", "B", false},
      {"[-x]", "-", true},
      {"[x-]", "-", true},
      {"[9-0]", "5", false},  // reversed range: empty
      {"4[]3", "43", true},   // an empty list takes no character
      // A "[" nobody closes and a lone "]" stand for themselves.
      {"4[3", "4[3", true},
      {"4[3", "43", false},
      {"4]", "4]", true},
      // Star then backtracking over a longer tail.
      {"*ab", "aab", true},
      {"*a?c", "abcxabc", true},
      {"a*b*c", "abbbbc", true},
      {"a*b*c", "acb", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pattern(c.pattern).matches(c.text), c.match)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << '"';
    EXPECT_EQ(like(c.text, c.pattern), c.match);
  }
}

TEST(Pattern, BytesAboveAsciiAreOrdinaryCharacters) {
  const std::string n1252 = "\xD1";  // Ñ in Windows-1252
  EXPECT_TRUE(Pattern("ESPA" + n1252 + "A*").matches("ESPA" + n1252 + "A S.L."));
  EXPECT_TRUE(Pattern("ESPA?A").matches("ESPA" + n1252 + "A"));
  EXPECT_TRUE(Pattern("[\xC0-\xDF]").matches(n1252));
  EXPECT_FALSE(Pattern("#").matches(n1252));
}

TEST(Pattern, WildcardCharacters) {
  EXPECT_TRUE(Pattern::has_wildcard("43*"));
  EXPECT_TRUE(Pattern::has_wildcard("4?0"));
  EXPECT_FALSE(Pattern::has_wildcard("4#0"));
  EXPECT_FALSE(Pattern::has_wildcard("4[3]"));
}

TEST(Pattern, LongTextsMatchWithoutBlowingUp) {
  // Many stars over a long text that fails at the very end.
  const std::string text(4000, 'a');
  EXPECT_FALSE(Pattern("*a*a*a*a*a*b").matches(text));
  EXPECT_TRUE(Pattern("*a*a*a*a*a*").matches(text));
}

}  // namespace
}  // namespace brivane
