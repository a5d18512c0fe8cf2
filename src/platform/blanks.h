// Blanks around fixed-width texts.
//
// Record fields, descriptor fields and codes are laid into their width
// with spaces; trim_spaces() takes them back off both sides. Only the
// space counts as a blank here: tabs, NULs and other characters stay (the
// filter language has its own blank rule).
#pragma once

#include <string_view>

namespace brivane {

inline std::string_view trim_spaces(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace brivane
