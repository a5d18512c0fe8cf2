/*
 * Writes numbers and texts in the form the request documents carry. document_number finds the
 * fewest significant digits that read back as the same double, going through to_chars and
 * from_chars. plain_from_scientific then rewrites that scientific text without an exponent.
 */
#include "web/document_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/automation_error.h"

namespace brivane {
namespace {

constexpr int kMaxSignificant = 15;

// `v` rounded to `digits` significant digits, in scientific form, e.g.
// "2.101e+01".
std::string scientific(double v, int digits) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
  return std::string(buf, r.ptr);
}

// Scientific form "d.ddde+xx" written as plain decimal.
std::string plain_from_scientific(const std::string& sci) {
  std::string_view s = sci;
  std::string out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // "-5e-01" gives point 0 and "-0.5"; "1e+02" gives point 3 and "100"; "2.101e+01" gives point 2
  // and "21.01".
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string document_number(double v) {
  if (!std::isfinite(v)) raise_platform(PlatformError::InvalidCall, "a number that is not finite");
  // Negative zero compares equal to zero, so it also gives "0".
  if (v == 0.0) return "0";
  // Starts from 15 digits and tries 1 to 14. 21.01 stops at 4 ("2.101e+01"). 0.1 + 0.2 round-trips
  // at none of them and keeps 15 digits, which dropping trailing zeros turns into "0.3".
  std::string sci = scientific(v, kMaxSignificant);
  for (int digits = 1; digits < kMaxSignificant; ++digits) {
    std::string candidate = scientific(v, digits);
    double back = 0.0;
    std::from_chars(candidate.data(), candidate.data() + candidate.size(), back);
    if (back == v) {
      sci = std::move(candidate);
      break;
    }
  }
  return plain_from_scientific(sci);
}

std::string escape_document_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 32 || c == 127) {
          // Control characters become decimal references: a tab is "&#9;".
          out += "&#" + std::to_string(c) + ";";
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace brivane
