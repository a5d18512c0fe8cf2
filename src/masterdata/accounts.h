// Accounts on the local road: CrearCuenta, CrearAlterna and CrearAnalitica
// (one operation on the chart of accounts "PLANC", the alternative chart
// "PlanA" and the cost centres "Costo": tables 1, 9 and 8, which share one
// shape), and AnularCuenta (table 1).
//
// Fields written: 1 code (key 1), 2 title (key 2), 3 level, 6 analytic
// flag ("1"/"0"), 12 and 13 the fifteen period debit and credit totals
// (zero in a new account), 14 NIF.
//
// Levels "-1" and "-6" are markers: on an existing account "-1" renames it
// (its key-2 entry moved with the title) and "-6" sets its analytic flag
// from IsAnalitica; on a new account both become level "0", and "-6" also
// forces the flag on. Any other level leaves an existing account as it is
// (the answer is still true).
//
// A code holding "*" asks for the next free code with the prefix p before
// the first "*": the highest code below p + "z" that begins with p, plus
// one (counted as a decimal digit string, so ten-digit codes neither
// overflow nor lose leading zeros), or, when there is none, p followed by
// zeros and a "1", ten characters in all. The code is handed back.
//
// Invariants:
// - One account per code: the search and the add run in one write unit
//   under the company's write lock (a posting that creates a missing
//   account takes the same lock).
// - AnularCuenta never leaves anything pointing at nothing: an account
//   that has journal lines, non-zero period totals or subaccounts (codes
//   that begin with its code) is not deleted.
//
// Differences from the plain reading of the operations' contract, on
// purpose:
// - "-6" on an existing account writes the analytic flag into field 6,
//   the field posting reads, not field 8.
// - A "*" pattern on a chart where no code sorts below p + "z" (an empty
//   chart) draws the prefix's first code, instead of answering false.
// - A blank code, a "*" prefix longer than nine characters, or a found
//   code that is not all digits: nothing is written, the answer is false,
//   and the message log says why.
// - AnularCuenta refuses (false, with a message) the deletions above
//   instead of leaving journal lines and totals without their account.
#pragma once

#include <string>

#include "link/link_state.h"

namespace brivane {

// After the company check. `cuenta` receives the drawn code of a "*"
// pattern. True when the last store operation succeeded (an existing
// account with an ordinary level included).
bool crear_cuenta_local(LinkState& s, int tabla, std::string& cuenta, const std::string& titulo,
                        const std::string& nivel, bool is_analitica, const std::string& nif);

// After the company check: true when the account was deleted, with the
// third-party record of the same code.
bool anular_cuenta_local(LinkState& s, const std::string& cuenta);

// The next code after `found` (all digits, blanks around ignored) as a
// digit string of the same length (one longer when all were nines); empty
// when `found` is not all digits.
std::string next_code(std::string_view found);

}  // namespace brivane
