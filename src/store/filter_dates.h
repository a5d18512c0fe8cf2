// Dates as the filter and the table reader compare and store them.
//
// The store keeps a date in six characters yymmdd whose tens digit of the
// year is a capital letter for 2000-2099 ("A" for 0 .. "J" for 9) and
// 2100-2199 ("K" .. "T"); "B31231" is 31/12/2013, "991231" 31/12/1999.
// Clients write dd/mm/yy, dd/mm/yyyy or yymmdd. This is the small converter
// the store needs for comparing and storing; the client-facing converters
// with their own century windows live with the companies.
//
// date_sort_key() maps every form to yyyymmdd, so dates compare in calendar
// order whatever form each side comes in:
//   ""/blanks/NUL first      0   (no date; sorts before every date)
//   "B31231", "991231"       20131231, 19991231
//   "131231" (digits)        20131231: two-digit years 00-59 are 2000-2059,
//                            60-99 are 1960-1999 (the store letters every
//                            year 2000-2099, so stored digits are >= 60)
//   "31/12/13", "31/12/2013" 20131231 (same window for two digits)
//   anything else           -1  (not a date: month outside 1..12, day
//                            outside 1..31, a character out of place)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivane {

std::int32_t date_sort_key(std::string_view text);

// The stored six characters of a key from date_sort_key() (> 0); no value
// for years outside 1960-2199 (which six characters cannot hold).
std::optional<std::string> stored_date_of_key(std::int32_t key);

}  // namespace brivane
