// Parsing of filter texts into FilterExpr (filter_ast.h).
//
// parse_filter() either returns the whole tree or raises an automation
// error 5 ("Invalid procedure call or argument") whose description names the
// offending term and what is wrong with it; it never returns a partial
// filter. A text of blanks only is the empty filter.
//
// Splitting: terms are separated by the word AND with one blank at least on
// each side, in any letter case. A value therefore cannot hold " and "; a
// piece between two ANDs that has no operator is refused rather than glued
// to the previous value.
#pragma once

#include <string_view>

#include "store/filter_ast.h"

namespace brivane {

FilterExpr parse_filter(std::string_view text);

// A value as the filter language reads it: without the blanks (spaces and
// tabs) around it.
std::string_view trim_filter_blanks(std::string_view s);

// Writes the tree back as text in canonical form ("FIELD>=value AND ...").
std::string format_filter(const FilterExpr& expr);

}  // namespace brivane
