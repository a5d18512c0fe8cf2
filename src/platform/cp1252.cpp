#include "platform/cp1252.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/automation_error.h"

namespace brivane {
namespace {

// Characters of bytes 0x80..0x9F; the undefined bytes map to themselves.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t char_of_byte(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
  return b;
}

// The byte of a character, or -1 when 1252 has none.
int byte_of_char(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// How many bytes from s[from] on are ASCII.
std::size_t ascii_run(std::string_view s, std::size_t from) {
  std::size_t i = from;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i - from;
}

// Decodes the UTF-8 sequence at s[i]. Returns its length (0 when invalid:
// bad lead byte, truncated, overlong, surrogate or beyond U+10FFFF).
std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

// Converts, or leaves in `bad` a description of the first failure.
bool convert(std::string_view utf8, std::string& out, std::string& bad) {
  // A leading ASCII run is the same bytes in both.
  const std::size_t ascii = ascii_run(utf8, 0);
  out.assign(utf8.substr(0, ascii));
  if (ascii == utf8.size()) return true;
  out.reserve(utf8.size());
  for (std::size_t i = ascii; i < utf8.size();) {
    char32_t c = 0;
    std::size_t len = decode(utf8, i, c);
    if (len == 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "invalid UTF-8 at byte %zu", i);
      bad = buf;
      return false;
    }
    int b = byte_of_char(c);
    if (b < 0) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "character U+%04X at byte %zu has no Windows-1252 code",
                    static_cast<unsigned>(c), i);
      bad = buf;
      return false;
    }
    out += static_cast<char>(b);
    i += len;
  }
  return true;
}

}  // namespace

std::string cp1252_to_utf8(std::string_view bytes) {
  // Most stored texts are ASCII, the same bytes in both: copied whole.
  const std::size_t ascii = ascii_run(bytes, 0);
  std::string out;
  if (ascii == bytes.size()) {
    out.assign(bytes);
    return out;
  }
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, ascii));
  for (char ch : bytes.substr(ascii)) append_utf8(out, char_of_byte(static_cast<unsigned char>(ch)));
  return out;
}

std::string utf8_to_cp1252(std::string_view utf8) {
  std::string out, bad;
  if (!convert(utf8, out, bad)) raise_platform(PlatformError::InvalidCall, bad);
  return out;
}

std::optional<std::string> try_utf8_to_cp1252(std::string_view utf8) {
  std::string out, bad;
  if (!convert(utf8, out, bad)) return std::nullopt;
  return out;
}

}  // namespace brivane
