// The account extract on the local books: LeerExtracto and LeerExtractoEx.
//
// An extract lists the journal lines of one account ("EXTRA", table 2) or
// the analytic lines of one cost centre ("Anali", table 10) in date order,
// each with the running balance after it. The lines of one account are
// found on the table's account+date key (key 2 of "EXTRA", key 4 of
// "Anali"): the walk starts at the account and stops at the first line of
// another account, so it never reads the rest of the journal.
//
//   LeerExtracto    one ExtractoClass per line into the extract collection;
//                   the balance (LinkState::extract_balance) starts with
//                   every line of the account dated before the start date
//                   (the opening balance, added unrounded), then each listed
//                   line adds its signed amount and the sum is rounded to
//                   the currency digits.
//   LeerExtractoEx  the same lines as text, twelve TAB-separated columns,
//                   each line ended by CR:
//                     record  account  date(stored)  entry  description
//                     debit  credit  balance  check  journal  channel  ref
//                   its own balance starts at 0 and covers the lines from
//                   the start date on; it runs on across accounts.
//
// Accounts: a code without "*" or "?" is one account, laid into the width
// of the account field. Otherwise it is a pattern (queries/pattern.h) over
// the stored codes, trailing blanks included ("43*", "4?0*"), of the chart
// ("PLANC") or, for analytic lines, of the cost centres ("Costo"); the
// matching accounts are listed one after the other in code order.
//
// Cancelled lines have no keys, so the walks never meet them; a record
// marked cancelled that an out-of-step index still names is skipped too.
//
// The caller runs the operation prologue before (company check; dates
// through extract_range(); the company tables open) and the epilogue after.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "companies/dates.h"
#include "link/link_state.h"

namespace brivane {

// A date range in the stored form (yymmdd, lettered decade).
struct ExtractRange {
  std::string desde;  // six blanks: from the first line
  std::string hasta;  // "zzzzzz": to the last line
};

// Converts a client's dates (any form validar_fecha accepts). An empty date
// leaves that end open. Raises error base + 50003 for a date validar_fecha
// rejects, and for a date of a length it does not read at all (it would
// otherwise turn into an empty text and silently list nothing).
ExtractRange extract_range(const FiscalYear& fy, std::string_view desde, std::string_view hasta);

// Whether `archivo` names a table of lines an extract can read: 2 (journal
// lines) or 10 (analytic lines).
bool is_extract_table(std::int32_t archivo);

// LeerExtracto's local road on table `archivo` (2 or 10; any other raises
// 5): empties the extract collection, restarts the running balance and
// appends the lines. True when the collection holds a line.
bool leer_extracto(LinkState& s, std::string_view cuenta, const ExtractRange& range,
                   std::int32_t archivo);

// LeerExtractoEx's local road: the listing of the journal lines as text.
// Touches neither the extract collection nor the link's running balance.
std::string leer_extracto_ex(std::string_view cuenta, const ExtractRange& range);

}  // namespace brivane
