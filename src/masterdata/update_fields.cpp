/*
 * Builds one update term, or nothing for the not-given mark.
 */
#include "masterdata/update_fields.h"

#include <algorithm>

namespace brivane {

std::string field_term(int field, std::string_view value, int repetition) {
  if (value == kNotGiven) return {};
  std::string term = std::to_string(field);
  if (repetition > 0) term.append("+").append(std::to_string(repetition));
  term += '=';
  const std::size_t start = term.size();
  term.append(value);
  // The replacement starts after the separator, so only "=" inside the value becomes "-".
  std::replace(term.begin() + static_cast<std::ptrdiff_t>(start), term.end(), '=', '-');
  term += '\t';
  return term;
}

}  // namespace brivane
