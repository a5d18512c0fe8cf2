// Filter expressions: the tree a filter text parses into.
//
// A filter is a conjunction of terms; each term names a field, an operator
// and an unquoted value:
//
//   filter   := "" | term { AND term }        AND: " AND " in any letter case
//   term     := field blanks* op blanks* value
//   field    := name | "ABS(" name ")"         name as defined for the table:
//                                              may hold blanks, "/", "(",
//                                              ")" and "."; never "=", "<",
//                                              ">"; letter case not significant
//   op       := "=" | ">=" | "=>" | "<=" | "=<" | LIKE   (LIKE: the word,
//                                              blank before and after)
//   value    := any text up to the next AND; leading and trailing blanks
//               are not part of it; it may be empty
//
// The tree does not know the table: binding the field names to a table's
// definition, and reading the values by field type, is filter_eval.h's
// work; the request builders of the hosted service read the same tree.
//
// Invariants of a parsed FilterExpr: every term has a non-empty field name
// (trimmed, as written), a known operator, and `text`, the term as written
// (trimmed), for error messages.
#pragma once

#include <string>
#include <vector>

namespace brivane {

enum class FilterOp {
  Equal,         // "="
  NotBelow,      // ">=" or "=>"
  NotAbove,      // "<=" or "=<"
  Like,          // "LIKE", "*" any run of characters, "?" one character
};

struct FilterTerm {
  std::string field;     // the field name as written, trimmed
  bool absolute = false; // ABS(field): compare the number's magnitude
  FilterOp op = FilterOp::Equal;
  std::string value;     // the value as written, trimmed (may be empty)
  std::string text;      // the whole term as written, trimmed
};

struct FilterExpr {
  std::vector<FilterTerm> terms;  // all must hold; empty: every record
  bool empty() const { return terms.empty(); }
};

// The operator as written in a canonical filter (">=", "<=", "=", "LIKE").
const char* filter_op_text(FilterOp op);

}  // namespace brivane
