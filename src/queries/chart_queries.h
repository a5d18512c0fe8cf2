// Chart of accounts queries on the local books: LeerPlan and LeerPlanEx.
//
// Both read the company's chart ("PLANC", table 1) or another table of the
// chart's record shape (budgets "Presu", table 6; the cost centres and the
// alternative chart, 8 and 9) through the index engine and the record
// layer, and append one PlanClass per record found to `out`, in the order
// found. The caller runs the operation prologue (company check, table set
// opened) before and the epilogue after; `out` is emptied here first.
//
// Specifications ("Cuenta"):
// - without "*" or "?": an exact code, looked up on key 1;
// - ending in its only "*", the rest free of "?", "#" and "[": a prefix,
//   walked on key 1 from the prefix while codes begin with it (LeerPlan
//   only, without a title filter);
// - any other pattern: the whole table is walked, in code order (title
//   order when a title pattern is given) and matched (queries/pattern.h).
//   LeerPlan matches each code, trimmed, against as many leading tokens
//   of the pattern as the code has characters (Pattern::leading), so the
//   accounts on the path to the matching ones qualify too (4 and 43 for
//   43?????; a list such as [0-1] is one token); LeerPlanEx matches
//   the code as stored, trailing blanks included.
// Codes are laid into the width of the table's code field (padded with
// blanks or cut) before they are looked up. Level and title filters are
// patterns too; an empty level filter stands for "?".
//
// Texts cross in UTF-8; the tables hold Windows-1252. A pattern holding a
// character 1252 cannot represent matches nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/collection.h"

namespace brivane {

// LeerPlan: `cuenta` may hold several specifications separated by ",",
// looked up in order (pieces are not trimmed). Returns whether any account
// was added.
bool leer_plan(Collection& out, std::string_view cuenta, std::string_view nivel,
               std::string_view titulo);

struct PlanExArgs {
  std::int32_t tabla = 1;           // FI
  std::string_view cuenta;
  std::string_view nivel;
  std::string_view titulo;
  std::string_view hasta_cuenta;    // a range from cuenta to it, inclusive
  std::int16_t vecino = 0;          // 1: the code after cuenta; 2: the one before
};

// LeerPlanEx. Table 6 fills coldebe with the twelve monthly budgets
// between a 0 for the opening and two 0s for regularisation and closing;
// its colhaber stays empty. A table that is not open raises 5.
bool leer_plan_ex(Collection& out, const PlanExArgs& a);

}  // namespace brivane
