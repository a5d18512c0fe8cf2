// Numbers as text in the local store: the one place for the two text forms
// of a number and for reading the number a text begins with.
//
// - slot_number_text(): the form of a number field in a value slot after a
//   record is read: "." as decimal point, "-" for negatives, no zero before
//   the point of a magnitude below 1 (".5", "-.25"), at most `significant`
//   significant digits (15 for doubles, 7 for singles), and the exponent
//   form beyond that range ("1E+20", "1.5E-05": the exponent form is used
//   when the decimal exponent is below -4 or at least `significant`).
//   Zero, negative zero included, is "0". Writes into a caller's buffer and
//   never allocates, so the record decoder can fill slots in place.
// - plain_number_text(): the form of a number handed to the store or
//   written into a command, filter or request: the slot form with a leading
//   blank when the number is not negative (" 12", " .5", "-.25").
// - leading_value(): the numeric value of a text as the record layer reads
//   it when it stores a slot: blanks, tabs and line feeds anywhere in the
//   text are ignored; then an optional sign, digits with at most one ".",
//   and an optional exponent ("E" or "D", optional sign, digits); reading
//   stops at the first other character. A text that does not begin with a
//   number is 0. A value beyond the double range raises error 6 (Overflow).
//   (platform/variant.h's leading_number() is the runtime's conversion of a
//   text argument, which stops at an inner blank; the two differ on "1 2".)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivane {

inline constexpr int kDoubleDigits = 15;
inline constexpr int kSingleDigits = 7;

// Room for any result of slot_number_text(), with its terminating NUL.
inline constexpr std::size_t kNumberTextMax = 32;

// Writes the slot form of `v` into `out` (NUL-terminated); returns its
// length.
std::size_t slot_number_text(double v, int significant, char (&out)[kNumberTextMax]);
std::string slot_number_text(double v, int significant = kDoubleDigits);

std::string plain_number_text(double v, int significant = kDoubleDigits);

double leading_value(std::string_view text);

}  // namespace brivane
