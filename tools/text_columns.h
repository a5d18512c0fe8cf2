// Text in fixed-width columns for the tool's tables.
#pragma once

#include <string>

namespace brivane::tool {

// `s` without the blanks (and the NULs of an unused fixed field) around it.
std::string trim_blanks(std::string s);

// `s` (UTF-8) cut or blank-padded to `width` characters.
std::string column(const std::string& s, std::size_t width);

// `v` with two decimals; a zero never shows a minus sign.
std::string money(double v);

// `s` as one CSV field: quoted (inner quotes doubled) when it holds a comma,
// a quote or a line break, as it is otherwise.
std::string csv_field(const std::string& s);

}  // namespace brivane::tool
