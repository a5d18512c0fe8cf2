/*
 * Formats doubles in the store's slot text form and reads back the number a text starts with. The
 * buffer overload of slot_number_text does the formatting through std::to_chars and then edits the
 * result in place: capitals, and no zero before the point. The string overloads wrap it, and
 * plain_number_text adds the sign blank. leading_value copies the number's characters, without
 * blanks, into a fixed buffer and parses it with std::from_chars, counting integer digits that do
 * not fit the buffer.
 */
#include "store/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/automation_error.h"

namespace brivane {

// Digits are clamped to 1..17. to_chars gets one byte less than the buffer to leave room for the
// NUL, and on failure the result is empty. Example: 1e20 at 15 digits gives "1e+20", then "1E+20".
std::size_t slot_number_text(double v, int significant, char (&out)[kNumberTextMax]) {
  // Zero is caught first so negative zero never prints as "-0".
  if (v == 0.0) {  // also -0.0
    out[0] = '0';
    out[1] = '\0';
    return 1;
  }
  if (significant < 1) significant = 1;
  if (significant > 17) significant = 17;
  // printf's "%.*G": to_chars gives the same text as "%.*g", in capitals.
  const auto r = std::to_chars(out, out + kNumberTextMax - 1, v, std::chars_format::general, significant);
  std::size_t n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - out) : 0;
  out[n] = '\0';
  // Turns the exponent's 'e', and any letters of infinity or NaN, into capitals.
  for (std::size_t i = 0; i < n; ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  // No zero before the point of a magnitude below 1: "0.5" -> ".5",
  // "-0.25" -> "-.25".
  std::size_t z = out[0] == '-' ? 1 : 0;
  // n > z + 1 needs a character after the zero, so "0" itself stays. For "-0.25", z = 1 and n = 5:
  // 4 bytes move left, leaving "-.25".
  if (n > z + 1 && out[z] == '0' && out[z + 1] == '.') {
    std::memmove(out + z, out + z + 1, n - z);  // moves the NUL too
    --n;
  }
  return n;
}

std::string slot_number_text(double v, int significant) {
  char buf[kNumberTextMax];
  std::size_t n = slot_number_text(v, significant, buf);
  return std::string(buf, n);
}

std::string plain_number_text(double v, int significant) {
  std::string s = slot_number_text(v, significant);
  // !(v < 0.0) also puts the blank before NaN and negative zero (" 0").
  if (!(v < 0.0)) s.insert(s.begin(), ' ');
  return s;
}

double leading_value(std::string_view text) {
  // The number's characters, blanks removed, go into a small buffer; digits
  // past its size only matter as a magnitude, which the exponent keeps.
  char buf[400];
  std::size_t n = 0;
  bool negative = false;
  bool sign_seen = false, digits = false, point = false;
  bool in_exponent = false, exp_sign_seen = false, exp_digits = false;
  std::size_t exp_start = 0;
  long dropped_int_digits = 0;  // integer digits beyond the buffer
  // Keeps 16 bytes spare, so the exponent still fits after the mantissa has filled the buffer.
  auto put = [&](char c) {
    if (n < sizeof buf - 16) buf[n++] = c;
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (in_exponent) {
      if ((c == '+' || c == '-') && !exp_sign_seen && !exp_digits) {
        exp_sign_seen = true;
        buf[n++] = c;
        continue;
      }
      if (c >= '0' && c <= '9') {
        exp_digits = true;
        if (n < sizeof buf - 1) buf[n++] = c;
        continue;
      }
      break;
    }
    // A sign counts only before any digit or point, and blanks are skipped, so "- 12" reads as -12
    // while "1-2" stops at the second sign.
    if ((c == '+' || c == '-') && !sign_seen && !digits && !point) {
      sign_seen = true;
      negative = c == '-';
      continue;
    }
    if (c >= '0' && c <= '9') {
      digits = true;
      if (n < sizeof buf - 16) {
        buf[n++] = c;
      } else if (!point) {
        ++dropped_int_digits;
      }
      continue;
    }
    if (c == '.' && !point) {
      point = true;
      put('.');
      continue;
    }
    // An exponent letter counts only after a digit, so "E5" or ".E5" reads as 0.
    if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && digits) {
      in_exponent = true;
      exp_start = n;
      buf[n++] = 'e';
      continue;
    }
    break;
  }
  if (!digits) return 0.0;
  // "12E" and "12E+" are cut back to the mantissa by returning to exp_start.
  if (in_exponent && !exp_digits) n = exp_start;  // "12E" reads as 12
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(buf, buf + n, v, std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as 0; overflow is the runtime's error 6.
    bool tiny = in_exponent && n > exp_start + 1 && buf[exp_start + 1] == '-';
    if (tiny) return 0.0;
    raise_platform(PlatformError::Overflow, "number text out of range");
  }
  // Scaling back the dropped digits can overflow to infinity, which the next check raises as error
  // 6.
  if (dropped_int_digits > 0) v *= std::pow(10.0, static_cast<double>(dropped_int_digits));
  if (!std::isfinite(v)) raise_platform(PlatformError::Overflow, "number text out of range");
  return negative ? -v : v;
}

}  // namespace brivane
