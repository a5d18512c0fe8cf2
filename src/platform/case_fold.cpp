#include "platform/case_fold.h"

#include <cstdint>

namespace brivane {
namespace {

// Every letter folded here and its lower case are one or two bytes long in
// UTF-8, so only those sequences are decoded.
char32_t lower_of(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x160: return 0x161;  // Š
    case 0x152: return 0x153;  // Œ
    case 0x17D: return 0x17E;  // Ž
    case 0x178: return 0xFF;   // Ÿ
    default: return c;
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string fold_case(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(lower_of(b0));
      ++i;
      continue;
    }
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size() &&
        (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) |
                   (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      if (c >= 0x80) {
        append_utf8(out, lower_of(c));
        i += 2;
        continue;
      }
    }
    out += s[i];
    ++i;
  }
  return out;
}

bool equal_fold(std::string_view a, std::string_view b) {
  // Folding keeps byte lengths (every folded pair has the same UTF-8 length),
  // so texts of different lengths never fold alike.
  if (a.size() != b.size()) return false;
  return fold_case(a) == fold_case(b);
}

}  // namespace brivane
