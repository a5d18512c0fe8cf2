// The company table set: the open company's tables under fixed numbers,
// its currency table, the VAT-book counter.
//
//   1 "PLANC"  2 "EXTRA"  3 "DATOS"  4 "IVA01"  5 "EFECT"  6 "Presu"
//   8 "Costo"  9 "PlanA" 10 "Anali"          (7 is not part of the set)
//
// Files are company folder + name + company code + ".BVD"/".BVC" of the
// CompanyPlace the set is opened for; the set's reopening after status 29
// reopens the same company's tables.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "store/company_place.h"
#include "platform/status.h"

namespace brivane {

namespace tabla {
inline constexpr int kPlan = 1;
inline constexpr int kApuntes = 2;
inline constexpr int kDatos = 3;
inline constexpr int kIva = 4;
inline constexpr int kCartera = 5;
inline constexpr int kPresupuestos = 6;
inline constexpr int kCostes = 8;
inline constexpr int kPlanAlternativo = 9;
inline constexpr int kAnalitica = 10;
}  // namespace tabla

// Opens the nine tables of `company` in the order 1, 2, 3, 4, 5, 6, 8, 9,
// 10 and loads the currency table from "Moneda1.bvf" (archivo_moneda_base
// == 1) or "Moneda.bvf" in the concept folder (RutaConceptos for
// `company`): ten 64-byte records, code at bytes
// 23-25, decimals the digit at byte 63 (a blank is 0), the rate from
// record 1, bytes 55-62. A rate that is 0.006 at three decimals is the
// peseta's and becomes exactly 1 / 166.386. A table that fails to open is
// reported by the record layer and the set goes on with the next; with a
// closed place every table fails so. The Status is that of a currency file
// that cannot be read or created (or of the start-up routine).
Status AbrirTablasEmpresa(const CompanyPlace& company, int archivo_moneda_base);

// The same with only the tables `tablas` of the set opened (in the set's
// order; numbers outside the set are ignored). The set's other tables are
// marked closed, so that nothing reaches them through a file number that
// a short-lived file may have taken since an earlier operation: using one
// fails with 52. An operation that knows which tables it uses opens only
// those (opening a table costs several system calls and file locks). A
// reopening after status 29 reopens the same tables.
Status AbrirTablasEmpresa(const CompanyPlace& company, int archivo_moneda_base,
                          std::span<const int> tablas);

// The currency table's loading alone (ServerState::monedas), as
// AbrirTablasEmpresa loads it: for an operation that opens none of the set
// and needs the table only now and then.
void load_currency_table(const CompanyPlace& company, int archivo_moneda_base);

// Next registration number of VAT series `serie` (as padded to its field
// width): the last 10 characters of "000000000" + number, in `numero`.
// A failed read of the book's last record is returned; `numero` is then
// unchanged.
Status SiguienteRegistroIva(std::string_view serie, std::string& numero);

}  // namespace brivane
