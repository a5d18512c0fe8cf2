/*
 * Converts the date forms a filter or a record may hold into one yyyymmdd integer, and converts
 * such an integer back into the six stored characters. date_sort_key trims the text and picks the
 * form by its length (6, 8 or 10 characters). It builds the key through key_of, which also checks
 * the ranges. stored_date_of_key reverses only the six-character form.
 */
#include "store/filter_dates.h"

namespace brivane {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Two digits at s[i]; -1 when not digits.
int two(std::string_view s, std::size_t i) {
  // Reads s[i+1], so the caller must leave two characters from i; each caller's length check does.
  if (!digit(s[i]) || !digit(s[i + 1])) return -1;
  return (s[i] - '0') * 10 + (s[i + 1] - '0');
}

// Two-digit year window: 59 gives 2059, 60 gives 1960.
int windowed(int yy) { return yy < 60 ? 2000 + yy : 1900 + yy; }

std::int32_t key_of(int year, int month, int day) {
  // Only ranges are checked, not the length of the month; a -1 from two() fails here as a month or
  // day below 1.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return -1;
  return year * 10000 + month * 100 + day;
}

}  // namespace

std::int32_t date_sort_key(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // Trailing blanks and NULs and leading blanks are dropped first, so an all-blank or all-NUL
  // field gives 0.
  if (s.empty()) return 0;
  switch (s.size()) {
    case 6: {
      const char c = s[0];
      int year;
      if (!digit(s[1])) return -1;
      const int unit = s[1] - '0';
      if (c >= 'A' && c <= 'J') {
        // Letters A-J give the decade within 2000-2099 and K-T within 2100-2199: "B3" is 2000 +
        // 1*10 + 3 = 2013.
        year = 2000 + (c - 'A') * 10 + unit;
      } else if (c >= 'K' && c <= 'T') {
        year = 2100 + (c - 'K') * 10 + unit;
      } else if (digit(c)) {
        year = windowed((c - '0') * 10 + unit);
      } else {
        return -1;
      }
      return key_of(year, two(s, 2), two(s, 4));
    }
    case 8:
      if (s[2] != '/' || s[5] != '/') return -1;
      {
        const int yy = two(s, 6);
        if (yy < 0) return -1;
        return key_of(windowed(yy), two(s, 3), two(s, 0));
      }
    case 10:
      if (s[2] != '/' || s[5] != '/') return -1;
      {
        const int hi = two(s, 6), lo = two(s, 8);
        if (hi < 0 || lo < 0) return -1;
        // Four-digit year from two pairs: "31/12/2013" gives hi 20, lo 13, year 2013, key
        // 20131231.
        return key_of(hi * 100 + lo, two(s, 3), two(s, 0));
      }
    default:
      return -1;
  }
}

std::optional<std::string> stored_date_of_key(std::int32_t key) {
  if (key <= 0) return std::nullopt;
  // 20131231 splits into year 2013, month 12, day 31.
  const int year = key / 10000, month = key / 100 % 100, day = key % 100;
  if (year < 1960 || year > 2199) return std::nullopt;
  std::string out(6, '0');
  // The tens digit of the year picks the first character: 2013 has decade 1, so 'B', giving
  // "B31231"; 1999 gives "991231".
  const int decade = year / 10 % 10;
  if (year < 2000) {
    out[0] = static_cast<char>('0' + decade);
  } else if (year < 2100) {
    out[0] = static_cast<char>('A' + decade);
  } else {
    out[0] = static_cast<char>('K' + decade);
  }
  out[1] = static_cast<char>('0' + year % 10);
  out[2] = static_cast<char>('0' + month / 10);
  out[3] = static_cast<char>('0' + month % 10);
  out[4] = static_cast<char>('0' + day / 10);
  out[5] = static_cast<char>('0' + day % 10);
  return out;
}

}  // namespace brivane
