// Budgets on the local road: the company's "Presu" records (table 6),
// worked through the table reader alone. Field 1 code (key 1), 2 title,
// 3 the twelve monthly amounts (repetitions 0 to 11, January to
// December), 4 level, 5 analytic flag.
//
// CrearPresupuesto creates the budget of a code or resets an existing one:
// title, level and flag replaced, the twelve months set to 0.
// ModificarPresupuesto writes one month (1 to 12) of an existing budget.
//
// Neither raises: every failure turns into the answer false, and a step
// that fails does not stop the next ones (what was set before it stays
// set). Both run in one write unit under the company's write lock, so two
// processes creating the same budget leave one record.
//
// Differences from the plain reading of the operations' contract, on
// purpose: a blank code creates nothing and answers false (a budget keyed
// by blanks could never be found again).
#pragma once

#include <cstdint>
#include <string>

#include "link/link_state.h"

namespace brivane {

bool crear_presupuesto_local(LinkState& s, const std::string& cuenta, const std::string& titulo,
                             const std::string& nivel, const std::string& analitica);
bool modificar_presupuesto_local(LinkState& s, const std::string& cuenta, std::int32_t mes,
                                 double importe);

}  // namespace brivane
