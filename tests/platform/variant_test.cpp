/*
 * Checks the Variant value type: conversions between whole, floating, text and boolean forms, the
 * error codes each refused conversion raises, array bounds, equality and the leading-number
 * parser. The conversion cases sit in one table. Each case runs inside error_of, so a raised error
 * becomes a code that is compared with the expected one. The result's type and value are checked
 * only when no error was expected or raised.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <cmath>

#include "platform/automation_error.h"

namespace brivane {
namespace {

using testing_support::error_of;

// One conversion case: the input value, the target type, and either the numeric result or the
// nonzero error code the conversion must raise. When error is nonzero, expected is ignored.
struct WholeCase {
  Variant in;
  VarType to;
  double expected;   // when error == 0
  std::uint32_t error;
};

// Text is read only up to the end of its leading number, so "  7 apples" gives 7 and "1.5e2x"
// gives 150. Text with no digits, including empty and blank text, raises 13. Floating values round
// half to even before the range check: 12.5 gives 12 and 13.5 gives 14, so 254.5 fits a byte as
// 254 but 255.5 becomes 256 and raises 6. True converts as -1, which fits Integer but not Byte.
TEST(VariantConversion, WholeTypesTable) {
  const WholeCase cases[] = {
      // text to byte
      {Variant("12"), VarType::Byte, 12, 0},
      {Variant("  7 apples"), VarType::Byte, 7, 0},
      {Variant("255"), VarType::Byte, 255, 0},
      {Variant("256"), VarType::Byte, 0, 6},
      {Variant("-1"), VarType::Byte, 0, 6},
      {Variant("abc"), VarType::Byte, 0, 13},
      {Variant(""), VarType::Byte, 0, 13},
      {Variant("   "), VarType::Byte, 0, 13},
      // text to 16-bit
      {Variant("32767"), VarType::Integer, 32767, 0},
      {Variant("32768"), VarType::Integer, 0, 6},
      {Variant("-32768"), VarType::Integer, -32768, 0},
      {Variant("-32769"), VarType::Integer, 0, 6},
      {Variant("1.5e2x"), VarType::Integer, 150, 0},
      {Variant(".5"), VarType::Integer, 0, 0},
      {Variant("-.25"), VarType::Integer, 0, 0},
      // halves to even
      {Variant(12.5), VarType::Integer, 12, 0},
      {Variant(13.5), VarType::Integer, 14, 0},
      {Variant(-2.5), VarType::Integer, -2, 0},
      {Variant(-3.5), VarType::Long, -4, 0},
      {Variant(0.5), VarType::Byte, 0, 0},
      {Variant(1.5), VarType::Byte, 2, 0},
      {Variant(255.5), VarType::Byte, 0, 6},
      {Variant(254.5), VarType::Byte, 254, 0},
      {Variant("2.5"), VarType::Long, 2, 0},
      // 32-bit limits
      {Variant(2147483647.0), VarType::Long, 2147483647.0, 0},
      {Variant(2147483648.0), VarType::Long, 0, 6},
      {Variant(1e300), VarType::Long, 0, 6},
      // booleans, empty, null, objects
      {Variant(true), VarType::Integer, -1, 0},
      {Variant(true), VarType::Byte, 0, 6},
      {Variant(), VarType::Integer, 0, 0},
      {Variant::null(), VarType::Integer, 0, 94},
      {Variant::nothing(), VarType::Double, 0, 13},
      {Variant(VariantArray::one(0, {Variant(1)})), VarType::Double, 0, 13},
      {Variant("1e999"), VarType::Double, 0, 6},
  };
  for (const auto& c : cases) {
    // The trace names the input's type and, for numbers and text, its value, so a failing row can
    // be told apart from the others. text_if supplies the text when there is some; otherwise the
    // number is printed.
    SCOPED_TRACE(c.in.is_numeric() || c.in.type() == VarType::String
                     ? std::string(var_type_name(c.in.type())) + " " +
                           (c.in.text_if() ? *c.in.text_if() : std::to_string(c.in.to_double()))
                     : std::string(var_type_name(c.in.type())));
    Variant out;
    // error_of returns the code the conversion raised, or 0, and out keeps its default value when
    // the conversion fails.
    std::uint32_t err = error_of([&] { out = c.in.converted(c.to); });
    EXPECT_EQ(err, c.error);
    // The value is checked only when success was both expected and obtained, so an unexpected
    // error is reported once by the line above rather than again as a wrong type.
    if (c.error == 0 && err == 0) {
      EXPECT_EQ(out.type(), c.to);
      EXPECT_EQ(out.to_double(), c.expected);
    }
  }
}

TEST(VariantConversion, TextAndBoolean) {
  // Whole-valued doubles print without a point, large values print in exponent form with a capital
  // E, true prints as "True", and an empty Variant prints as empty text.
  EXPECT_EQ(Variant(1.5).to_text(), "1.5");
  EXPECT_EQ(Variant(-0.25).to_text(), "-0.25");
  EXPECT_EQ(Variant(100.0).to_text(), "100");
  EXPECT_EQ(Variant(1e20).to_text(), "1E+20");
  EXPECT_EQ(Variant(0.1f).to_text(), "0.1");  // singles keep 7 digits
  EXPECT_EQ(Variant(true).to_text(), "True");
  EXPECT_EQ(Variant(std::int16_t{-7}).to_text(), "-7");
  EXPECT_EQ(Variant().to_text(), "");
  // Text converts to boolean without regard to case and with surrounding blanks ignored. Numeric
  // text converts by its value, so "-1" is true. Text that is neither raises 13.
  EXPECT_TRUE(Variant("true").to_bool());
  EXPECT_FALSE(Variant(" False ").to_bool());
  EXPECT_TRUE(Variant("-1").to_bool());
  EXPECT_FALSE(Variant(0.0).to_bool());
  EXPECT_EQ(error_of([] { (void)Variant("quizás").to_bool(); }), 13u);
}

TEST(VariantConversion, SingleOverflowAndPrecision) {
  // 1e39 lies beyond the single range, so the conversion raises 6. Text within range converts
  // exactly, as 3.25 shows.
  EXPECT_EQ(error_of([] { (void)Variant(1e39).to_single(); }), 6u);
  EXPECT_FLOAT_EQ(Variant("3.25").to_single(), 3.25f);
}

TEST(VariantArrays, BoundsAndSubscripts) {
  // The first argument of one is the lower bound, so the two items sit at 1 and 2. Subscripts 0
  // and 3 raise 9, and so do two subscripts on a one-dimensional array.
  auto a = VariantArray::one(1, {Variant("a"), Variant("b")});
  EXPECT_EQ(a->at(1).to_text(), "a");
  EXPECT_EQ(a->at(2).to_text(), "b");
  EXPECT_EQ(error_of([&] { a->at(0); }), 9u);
  EXPECT_EQ(error_of([&] { a->at(3); }), 9u);
  EXPECT_EQ(error_of([&] { a->at(1, 1); }), 9u);

  // (2,1) and (0,0) are refused while (1,3) is accepted, so the first list holds the lower bounds
  // and the second the upper bounds. The first subscript therefore runs 0..1 and the second 2..3,
  // and (1,3), the upper corner, is the last stored item.
  auto t = VariantArray::two({0, 2}, {1, 3});
  t->at(1, 3) = Variant(42);
  EXPECT_EQ(t->items.back().to_int32(), 42);
  EXPECT_EQ(error_of([&] { t->at(2, 1); }), 9u);
  EXPECT_EQ(error_of([&] { t->at(0, 0); }), 9u);
}

TEST(VariantEquality, ComparesTypeAndValue) {
  // Equality needs the same type as well as the same value: text "1" differs from the number 1,
  // and a 16-bit 1 differs from Variant(1).
  EXPECT_EQ(Variant("1"), Variant("1"));
  EXPECT_FALSE(Variant("1") == Variant(1));
  EXPECT_FALSE(Variant(std::int16_t{1}) == Variant(1));
  // Two separately built arrays with equal items compare equal, so arrays compare by their
  // contents.
  EXPECT_EQ(Variant(VariantArray::one(0, {Variant(1)})), Variant(VariantArray::one(0, {Variant(1)})));
}

TEST(LeadingNumber, ReadsOnlyTheLeadingPart) {
  double d = 0;
  // Leading blanks are skipped and reading stops at the first character that cannot continue a
  // number: "3e" gives 3 and "1.2.3" stops at the second point. A sign or a point alone, or a
  // letter first, gives false.
  ASSERT_TRUE(leading_number("  -12.5kg", d));
  EXPECT_EQ(d, -12.5);
  ASSERT_TRUE(leading_number("3e", d));
  EXPECT_EQ(d, 3);
  ASSERT_TRUE(leading_number("1.2.3", d));
  EXPECT_EQ(d, 1.2);
  EXPECT_FALSE(leading_number("-", d));
  EXPECT_FALSE(leading_number(".", d));
  EXPECT_FALSE(leading_number("x1", d));
}

}  // namespace
}  // namespace brivane
