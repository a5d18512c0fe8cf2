// Variants: the values that cross the automation boundary.
//
// A Variant holds one of: empty, null, boolean, byte, 16-bit integer,
// 32-bit integer, single, double, text (UTF-8), an object reference (which
// may be no object), an array of one or two dimensions with any lower
// bounds, or the "missing" marker of an optional argument left out.
//
// Conversions follow the rules of a Basic runtime:
// - text to number reads the leading number after blanks ("12abc" is 12,
//   " -1.5e2x" is -150); a text with no leading number fails with 13
//   "Type mismatch";
// - rounding to a whole type takes halves to the even neighbour
//   (12.5 -> 12, 13.5 -> 14, -2.5 -> -2);
// - a value out of the target's range fails with 6 "Overflow";
// - booleans are -1 (true) and 0 (false) as numbers, "True"/"False" as
//   text; a number is true when it is not 0;
// - null converts to nothing but fails with 94 "Invalid use of Null";
//   empty converts to 0, "" or false;
// - objects and arrays convert to no scalar (13).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brivane {

class DispatchObject;
using ObjectRef = std::shared_ptr<DispatchObject>;

enum class VarType : std::uint8_t {
  Empty,
  Null,
  Boolean,
  Byte,
  Integer,  // 16-bit
  Long,     // 32-bit
  Single,
  Double,
  String,
  Object,
  Array,
  Missing,  // an optional argument that was left out
  Any,      // parameter tables only: take the argument as it comes
};

std::string_view var_type_name(VarType t);

class Variant;

// An array of one or two dimensions. Items are stored with the first index
// varying slowest: item (i, j) of a two-dimensional array is at
// (i - lower0) * count1 + (j - lower1).
struct VariantArray {
  struct Bound {
    std::int32_t lower = 0;
    std::int32_t count = 0;
  };
  std::vector<Bound> bounds;  // one or two
  std::vector<Variant> items;

  static std::shared_ptr<VariantArray> one(std::int32_t lower, std::vector<Variant> items);
  static std::shared_ptr<VariantArray> two(Bound rows, Bound cols);

  std::size_t dims() const { return bounds.size(); }
  // Subscripts out of range fail with 9.
  Variant& at(std::int32_t i);
  Variant& at(std::int32_t i, std::int32_t j);
};
using ArrayRef = std::shared_ptr<VariantArray>;

struct NullValue {
  bool operator==(const NullValue&) const = default;
};
struct MissingValue {
  bool operator==(const MissingValue&) const = default;
};

class Variant {
 public:
  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(std::uint8_t v) : v_(v) {}
  Variant(std::int16_t v) : v_(v) {}
  Variant(std::int32_t v) : v_(v) {}
  Variant(float v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(ObjectRef v) : v_(std::move(v)) {}
  Variant(ArrayRef v) : v_(std::move(v)) {}
  Variant(NullValue v) : v_(v) {}
  Variant(MissingValue v) : v_(v) {}

  static Variant null() { return Variant(NullValue{}); }
  static Variant missing() { return Variant(MissingValue{}); }
  static Variant nothing() { return Variant(ObjectRef{}); }

  VarType type() const;
  bool is_empty() const { return type() == VarType::Empty; }
  bool is_null() const { return type() == VarType::Null; }
  bool is_missing() const { return type() == VarType::Missing; }
  bool is_object() const { return type() == VarType::Object; }
  bool is_array() const { return type() == VarType::Array; }
  bool is_numeric() const;

  // Conversions by the rules above; each raises 6, 13 or 94 on failure.
  bool to_bool() const;
  std::uint8_t to_byte() const;
  std::int16_t to_int16() const;
  std::int32_t to_int32() const;
  float to_single() const;
  double to_double() const;
  std::string to_text() const;
  ObjectRef to_object() const;  // no object for empty; 13 for a scalar
  ArrayRef to_array() const;    // 13 for anything but an array

  // The same value converted to `t` (Any and Missing leave it as it is).
  Variant converted(VarType t) const;

  // Direct access to the stored value (no conversion); nullptr when the
  // variant holds another type.
  const std::string* text_if() const { return std::get_if<std::string>(&v_); }
  const ObjectRef* object_if() const { return std::get_if<ObjectRef>(&v_); }

  // Same type and same value (objects by identity, arrays by content).
  bool operator==(const Variant& other) const;

 private:
  std::variant<std::monostate, NullValue, bool, std::uint8_t, std::int16_t, std::int32_t,
               float, double, std::string, ObjectRef, ArrayRef, MissingValue>
      v_;
};

// Reading of a leading number from a text: skips blanks (spaces and tabs),
// takes an optional sign, digits with at most one ".", and an optional
// exponent. Returns false when the text has no leading number.
bool leading_number(std::string_view text, double& out);

// Rounds to the nearest whole number, halves to the even neighbour.
double round_half_even(double v);

// The text of a number as the runtime writes it: up to 15 significant
// digits for doubles and 7 for singles, "." as decimal point, no leading
// blank, exponent form ("1.5E+20") for very large and very small values.
std::string number_text(double v, int significant = 15);

}  // namespace brivane
