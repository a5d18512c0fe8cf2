// Text in fixed-width columns for the tool's tables.
#pragma once

#include <string>

namespace brivane::tool {

// `s` (UTF-8) cut or blank-padded to `width` characters.
std::string column(const std::string& s, std::size_t width);

// `v` with two decimals; a zero never shows a minus sign.
std::string money(double v);

}  // namespace brivane::tool
