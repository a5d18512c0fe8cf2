// Accounts and budgets on the web road.
//
// CrearCuenta, CrearAlterna and CrearAnalitica: one "UPDATE" on the table
// number (1, 9 or 8 as decimal text) with the terms (update_fields.h)
// 1 = code, 2 = title, 3 = level, then 6 = "1" when IsAnalitica, then
// 14 = NIF when given. A "*" in the code is sent as it is. True; an error
// reply raises error base + 50013.
//
// AnularCuenta: "BORRARCUENTA" with the code as its text; a reply that
// begins with "ERROR" (these capitals) raises error base + 50010, any
// other answer gives true.
//
// CrearPresupuesto: "UPDATE" on "PRESU" with 1 = code, 2 = title,
// 4 = level, 5 = analytic flag. ModificarPresupuesto: "UPDATE" on "PRESU"
// with 1 = code and the term "2+<Mes>" (the month's repetition of field 3,
// the Mes-th value after field 2) = the amount as the runtime writes it;
// any Mes is sent as given. Both true; an error reply raises base + 50013.
#pragma once

#include <string>

#include "link/link_state.h"

namespace brivane {

std::string account_update_fields(const std::string& cuenta, const std::string& titulo,
                                  const std::string& nivel, bool is_analitica,
                                  const std::string& nif);
bool crear_cuenta_web(LinkState& s, int tabla, const std::string& cuenta, const std::string& titulo,
                      const std::string& nivel, bool is_analitica, const std::string& nif);
bool anular_cuenta_web(LinkState& s, const std::string& cuenta);

bool crear_presupuesto_web(LinkState& s, const std::string& cuenta, const std::string& titulo,
                           const std::string& nivel, const std::string& analitica);
bool modificar_presupuesto_web(LinkState& s, const std::string& cuenta, std::int32_t mes,
                               double importe);

}  // namespace brivane
