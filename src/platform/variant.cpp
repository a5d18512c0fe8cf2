/*
 * Implements Variant conversions, array indexing and equality by Basic-runtime rules. Each to_*
 * conversion switches on type(), which maps the std::variant index to VarType. The whole-number
 * and single conversions go through to_double() and then round or range-check. Failures never
 * return: they raise 13, 6 or 94 through the helpers below.
 */
#include "platform/variant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/automation_error.h"

namespace brivane {
namespace {

[[noreturn]] void type_mismatch(std::string_view what) {
  raise_platform(PlatformError::TypeMismatch, what);
}
[[noreturn]] void overflow() { raise_platform(PlatformError::Overflow); }
[[noreturn]] void invalid_null() {
  throw AutomationError(94, std::string(kPlatformSource), "Invalid use of Null");
}

// Folds only ASCII A-Z, so other bytes, UTF-8 letters included, must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A whole number from a double: halves to even, then a range check.
template <typename T>
T to_whole(double v) {
  // NaN compares false with both bounds, so it is rejected before the range check.
  if (std::isnan(v)) overflow();
  double r = round_half_even(v);
  // The rounded value is checked: for a byte 255.4 rounds to 255 and passes, 255.5 rounds to 256
  // and overflows; infinities fail here too.
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max())) {
    overflow();
  }
  return static_cast<T>(r);
}

}  // namespace

std::string_view var_type_name(VarType t) {
  switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Boolean: return "Boolean";
    case VarType::Byte: return "Byte";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Single: return "Single";
    case VarType::Double: return "Double";
    case VarType::String: return "String";
    case VarType::Object: return "Object";
    case VarType::Array: return "Array";
    case VarType::Missing: return "Missing";
    // Any never comes from type(); it only labels parameters.
    case VarType::Any: return "Variant";
  }
  return "?";
}

std::shared_ptr<VariantArray> VariantArray::one(std::int32_t lower, std::vector<Variant> items) {
  auto a = std::make_shared<VariantArray>();
  a->bounds.push_back({lower, static_cast<std::int32_t>(items.size())});
  a->items = std::move(items);
  return a;
}

std::shared_ptr<VariantArray> VariantArray::two(Bound rows, Bound cols) {
  auto a = std::make_shared<VariantArray>();
  a->bounds = {rows, cols};
  a->items.resize(static_cast<std::size_t>(rows.count) * static_cast<std::size_t>(cols.count));
  return a;
}

Variant& VariantArray::at(std::int32_t i) {
  if (bounds.size() != 1) raise_platform(PlatformError::SubscriptRange);
  // Subtracting in 64 bits keeps bounds near the int32 limits from overflowing: with lower 1 and
  // count 3, subscript 3 maps to slot 2.
  std::int64_t k = static_cast<std::int64_t>(i) - bounds[0].lower;
  if (k < 0 || k >= bounds[0].count) raise_platform(PlatformError::SubscriptRange);
  return items[static_cast<std::size_t>(k)];
}

Variant& VariantArray::at(std::int32_t i, std::int32_t j) {
  if (bounds.size() != 2) raise_platform(PlatformError::SubscriptRange);
  std::int64_t r = static_cast<std::int64_t>(i) - bounds[0].lower;
  std::int64_t c = static_cast<std::int64_t>(j) - bounds[1].lower;
  if (r < 0 || r >= bounds[0].count || c < 0 || c >= bounds[1].count) {
    raise_platform(PlatformError::SubscriptRange);
  }
  // With rows lower 1 count 3 and columns lower 0 count 4, at(2, 3) gives r 1, c 3 and slot 1 * 4
  // + 3 = 7.
  return items[static_cast<std::size_t>(r * bounds[1].count + c)];
}

VarType Variant::type() const {
  // The cases follow the order of the alternatives in v_; index 11, MissingValue, falls to
  // default.
  switch (v_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::Boolean;
    case 3: return VarType::Byte;
    case 4: return VarType::Integer;
    case 5: return VarType::Long;
    case 6: return VarType::Single;
    case 7: return VarType::Double;
    case 8: return VarType::String;
    case 9: return VarType::Object;
    case 10: return VarType::Array;
    default: return VarType::Missing;
  }
}

bool Variant::is_numeric() const {
  // Booleans count as numbers; text does not, even when it holds digits.
  switch (type()) {
    case VarType::Boolean:
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
      return true;
    default:
      return false;
  }
}

double round_half_even(double v) {
  if (!std::isfinite(v)) return v;
  double f = std::floor(v);
  double diff = v - f;
  if (diff > 0.5) return f + 1.0;
  if (diff < 0.5) return f;
  // An exact half goes to the even neighbour: 2.5 has floor 2, which is even, giving 2; -2.5 has
  // floor -3, which is odd, giving -2.
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

bool leading_number(std::string_view text, double& out) {
  std::size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string buf;
  if (i < n && (text[i] == '+' || text[i] == '-')) buf += text[i++];
  bool digits = false, point = false;
  while (i < n) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      buf += c;
    } else if (c == '.' && !point) {
      point = true;
      buf += c;
    } else {
      break;
    }
    ++i;
  }
  if (!digits) return false;
  // D marks an exponent like E and is rewritten as e for strtod: "1.5D3" gives 1500.
  if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::size_t j = i + 1;
    std::string exp = "e";
    if (j < n && (text[j] == '+' || text[j] == '-')) exp += text[j++];
    bool exp_digits = false;
    while (j < n && text[j] >= '0' && text[j] <= '9') {
      exp += text[j++];
      exp_digits = true;
    }
    // A mark with no exponent digits after it is left out, so "1e" reads as 1.
    if (exp_digits) buf += exp;
  }
  // An exponent too large gives an infinity, which to_double turns into 6.
  out = std::strtod(buf.c_str(), nullptr);
  return true;
}

std::string number_text(double v, int significant) {
  if (v == 0.0) return "0";
  char buf[64];
  // %G uses exponent form only when the exponent is below -4 or at least `significant`, and drops
  // trailing zeros: 1e20 gives "1E+20".
  std::snprintf(buf, sizeof buf, "%.*G", significant, v);
  std::string s(buf);
  // The runtime writes at least two exponent digits ("1E+20", "1E-05").
  return s;
}

bool Variant::to_bool() const {
  switch (type()) {
    case VarType::Empty: return false;
    case VarType::Null: invalid_null();
    case VarType::Boolean: return std::get<bool>(v_);
    case VarType::String: {
      const std::string& s = std::get<std::string>(v_);
      std::string_view t(s);
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (ascii_iequals(t, "true")) return true;
      if (ascii_iequals(t, "false")) return false;
      double d;
      if (!leading_number(s, d)) type_mismatch("'" + s + "' is not a boolean");
      // A numeric text is true when it is not zero: "0.0" is false, "-2abc" is true.
      return d != 0.0;
    }
    case VarType::Object:
    case VarType::Array:
    case VarType::Missing:
    case VarType::Any:
      type_mismatch("not a boolean");
    default:
      return to_double() != 0.0;
  }
}

double Variant::to_double() const {
  switch (type()) {
    case VarType::Empty: return 0.0;
    case VarType::Null: invalid_null();
    // True is -1, so True converted to Integer gives -1.
    case VarType::Boolean: return std::get<bool>(v_) ? -1.0 : 0.0;
    case VarType::Byte: return std::get<std::uint8_t>(v_);
    case VarType::Integer: return std::get<std::int16_t>(v_);
    case VarType::Long: return std::get<std::int32_t>(v_);
    case VarType::Single: return static_cast<double>(std::get<float>(v_));
    case VarType::Double: return std::get<double>(v_);
    case VarType::String: {
      const std::string& s = std::get<std::string>(v_);
      double d;
      if (!leading_number(s, d)) type_mismatch("'" + s + "' is not a number");
      // A text such as "1e400" parses to infinity and fails with 6.
      if (!std::isfinite(d)) overflow();
      return d;
    }
    default:
      type_mismatch("not a number");
  }
}

// All three go through to_double and to_whole: "12.5" gives 12, and True gives -1 for Integer but
// fails with 6 for Byte.
std::uint8_t Variant::to_byte() const { return to_whole<std::uint8_t>(to_double()); }
std::int16_t Variant::to_int16() const { return to_whole<std::int16_t>(to_double()); }
std::int32_t Variant::to_int32() const { return to_whole<std::int32_t>(to_double()); }

float Variant::to_single() const {
  double d = to_double();
  // Finite values beyond the float range fail; the others round to the nearest float.
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    overflow();
  }
  return static_cast<float>(d);
}

std::string Variant::to_text() const {
  switch (type()) {
    case VarType::Empty: return {};
    case VarType::Null: invalid_null();
    case VarType::Boolean: return std::get<bool>(v_) ? "True" : "False";
    case VarType::Byte: return std::to_string(std::get<std::uint8_t>(v_));
    case VarType::Integer: return std::to_string(std::get<std::int16_t>(v_));
    case VarType::Long: return std::to_string(std::get<std::int32_t>(v_));
    // With 7 digits, 0.1f reads "0.1" rather than its wider double expansion.
    case VarType::Single: return number_text(static_cast<double>(std::get<float>(v_)), 7);
    case VarType::Double: return number_text(std::get<double>(v_), 15);
    case VarType::String: return std::get<std::string>(v_);
    default:
      type_mismatch("not a text");
  }
}

ObjectRef Variant::to_object() const {
  switch (type()) {
    case VarType::Empty:
    case VarType::Missing:
      // Empty and the missing marker give no object; an Object may itself hold none.
      return nullptr;
    case VarType::Object:
      return std::get<ObjectRef>(v_);
    default:
      type_mismatch("not an object");
  }
}

ArrayRef Variant::to_array() const {
  if (type() != VarType::Array) type_mismatch("not an array");
  return std::get<ArrayRef>(v_);
}

Variant Variant::converted(VarType t) const {
  switch (t) {
    case VarType::Any:
    case VarType::Missing:
      return *this;
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::null();
    case VarType::Boolean: return Variant(to_bool());
    // The matching to_* call raises on failure; the type of its result picks the constructor and
    // so the stored VarType.
    case VarType::Byte: return Variant(to_byte());
    case VarType::Integer: return Variant(to_int16());
    case VarType::Long: return Variant(to_int32());
    case VarType::Single: return Variant(to_single());
    case VarType::Double: return Variant(to_double());
    case VarType::String: return Variant(to_text());
    case VarType::Object: return Variant(to_object());
    case VarType::Array: return Variant(to_array());
  }
  return *this;
}

bool Variant::operator==(const Variant& other) const {
  // Different alternatives never compare equal: Integer 1 and Long 1 differ, and so do Empty and
  // "".
  if (v_.index() != other.v_.index()) return false;
  if (const auto* a = std::get_if<ArrayRef>(&v_)) {
    const ArrayRef& b = std::get<ArrayRef>(other.v_);
    // When either array is null, equality is by pointer.
    if (!*a || !b) return *a == b;
    if ((*a)->bounds.size() != b->bounds.size()) return false;
    for (std::size_t i = 0; i < b->bounds.size(); ++i) {
      if ((*a)->bounds[i].lower != b->bounds[i].lower ||
          (*a)->bounds[i].count != b->bounds[i].count) {
        return false;
      }
    }
    // Items compare with this same operator, so nested arrays compare by content.
    return (*a)->items == b->items;
  }
  // The other alternatives compare their held values: objects by pointer, and a NaN double never
  // equals itself.
  return v_ == other.v_;
}

}  // namespace brivane
