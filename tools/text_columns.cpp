/*
 * Formats values for the tool's text and CSV tables: column widths counted in UTF-8 characters,
 * CSV quoting, two-decimal amounts, and trimming of fixed fields.
 */
#include "text_columns.h"

#include <cstdio>

namespace brivane::tool {

std::string column(const std::string& s, std::size_t width) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size() && chars < width;) {
    std::size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the character's length, so "Señor" at width 3 is cut to "Señ" (4 bytes,
    // 3 characters).
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    out.append(s, i, len);
    i += len;
    ++chars;
  }
  // chars never exceeds width, so "Ab" at width 4 gains two blanks.
  out.append(width - chars, ' ');
  return out;
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    // Doubling quotes turns he said "x" into "he said ""x""" when the text is wrapped.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string money(double v) {
  char buf[32];
  // -0.0 compares equal to 0, so it is printed as 0.00.
  std::snprintf(buf, sizeof buf, "%.2f", v == 0 ? 0.0 : v);
  return buf;
}

std::string trim_blanks(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\0'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && blank(s[b])) ++b;
  return s.substr(b);
}

}  // namespace brivane::tool
