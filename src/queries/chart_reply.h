// The chart queries' web road: LeerPlan and LeerPlanEx as one "BUSCAR" on
// the hosted service, and the decoding of its reply into PlanClass records.
//
// Reply (lines ended by LF; a CR before the LF is dropped):
//
//   1 TAB 2 TAB 3 TAB 12 TAB TAB ... TAB 13 TAB ...        header: field numbers
//   430 TAB Clientes TAB 3 TAB 0 TAB 100 TAB ... TAB 0 ...  one line per account
//
// The header's field numbers (0-99) map to columns through
// columnas_respuesta() (a field it does not name reads column 0). Field
// 1, 2, 3 give Cuenta, titulo and Nivel. A repeated field (the fifteen
// period debits, field 12, and credits, field 13) fills the column its
// number names and the columns after it:
// - table 6 (budgets): coldebe holds 0, then the twelve columns after the
//   column of field 12 (months 1 to 12), then 0 and 0; colhaber stays
//   empty;
// - any other table: coldebe the column of field 12 and the fourteen
//   after it, colhaber the same from field 13, and the thirty Debe.../
//   Haber... properties from the same cells.
// Amounts are the leading number of the cell ("." as decimal point); a
// cell without one (an empty cell included) raises 13 (Type mismatch).
// A line with fewer cells than the header's columns need raises 9; lines
// decoded before stay in the collection. Empty lines are skipped.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/link_state.h"
#include "platform/collection.h"
#include "queries/chart_queries.h"

namespace brivane {

// Appends the accounts of `reply` to `out` (not emptied here). Returns the
// number of accounts appended.
std::size_t decode_plan_reply(Collection& out, std::string_view reply, std::int32_t table);

// LeerPlan's web road: filter CUENTA=, NIVEL=, TITULO= (empty values left
// out), table "1". Empties the chart collection first; true when an account
// came back.
bool leer_plan_web(LinkState& s, std::string_view cuenta, std::string_view nivel,
                   std::string_view titulo);

// LeerPlanEx's web road: CUENTA>= and CUENTA<= for a range (hasta_cuenta
// not empty), else CUENTA=; then NIVEL= and TITULO=; table FI as decimal
// text. The neighbour switch has no effect on this road.
bool leer_plan_ex_web(LinkState& s, const PlanExArgs& a);

}  // namespace brivane
