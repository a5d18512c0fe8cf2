// Numbers and texts as the request documents carry them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/automation_error.h"
#include "support/error_of.h"
#include "web/document_text.h"

namespace brivane {
namespace {

using testing_support::error_of;

// Values are rounded to fifteen significant digits and then written in the shortest plain form,
// with no exponent. For example, 121.01 - 100 is 21.010000000000005; fifteen digits make
// 21.0100000000000, and dropping the trailing zeros leaves '21.01'. Negative zero loses its sign.
TEST(DocumentNumber, ShortestPlainDecimalWithAtMostFifteenDigits) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {100.0, "100"},
      {21.01, "21.01"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {121.01 - 100.0, "21.01"},  // 21.010000000000005: rounded at 15 digits
      {0.1 + 0.2, "0.3"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1234567890123460"},  // 16 digits: 15 kept
      {1.0 / 3.0, "0.333333333333333"},
      {-1234.5, "-1234.5"},
      {1e-10, "0.0000000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(document_number(c.v), c.text) << c.v;
}

// For these values, fifteen digits are enough for std::stod to return the identical double.
TEST(DocumentNumber, ShortestFormReadsBackTheSameDouble) {
  for (double v : {21.01, 0.1, 2.675, 1e-5, 98765.4321, -7.25, 0.07}) {
    EXPECT_EQ(std::stod(document_number(v)), v) << v;
  }
}

// Infinities and NaN have no plain decimal form, so they raise error 5.
TEST(DocumentNumber, ValuesThatAreNotFiniteAreRefused) {
  EXPECT_EQ(error_of([] { document_number(std::numeric_limits<double>::infinity()); }), 5u);
  EXPECT_EQ(error_of([] { document_number(-std::numeric_limits<double>::infinity()); }), 5u);
  EXPECT_EQ(error_of([] { document_number(std::nan("")); }), 5u);
}

// Ampersands are escaped again even inside existing references. Bytes of 128 and above pass
// unchanged, while 9, 10, 13 and 127 become numeric references.
TEST(EscapeDocumentText, MarkupQuotesAndControlCharactersBecomeReferences) {
  EXPECT_EQ(escape_document_text("A&B<C>"), "A&amp;B&lt;C&gt;");
  EXPECT_EQ(escape_document_text("say \"hi\" it's"), "say &quot;hi&quot; it&apos;s");
  EXPECT_EQ(escape_document_text("a\tb\r\nc\x7f"), "a&#9;b&#13;&#10;c&#127;");
  EXPECT_EQ(escape_document_text("año €"), "año €");  // UTF-8 travels as it is
  EXPECT_EQ(escape_document_text("&amp;"), "&amp;amp;");  // escaped once, exactly
  EXPECT_EQ(escape_document_text(""), "");
}

}  // namespace
}  // namespace brivane
