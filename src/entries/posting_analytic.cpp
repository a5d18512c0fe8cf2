// Posting, analytic lines: one "Anali" record per AnaliticaClass, a copy of
// the written entry line of its account that it goes to, with the
// cost-centre totals.
//
// An entry line takes the analytic lines of its account until they add up
// to its amount (both in the base currency, compared at the currency's
// decimals); further lines of that account go to the next entry line of
// the same account.
#ifndef BRIVANE_WEB_ONLY

#include <memory>
#include <string>

#include "link/record_classes.h"
#include "companies/currency.h"
#include "entries/posting_run.h"
#include "platform/cp1252.h"
#include "store/balance_upkeep.h"
#include "store/company_tables.h"
#include "store/record_file.h"
#include "store/rounding.h"
#include "store/server_state.h"
#include "link/store_failures.h"

namespace brivane::posting {
namespace {

namespace N = rec::analitica;
constexpr int kE = tabla::kApuntes;
constexpr int kN = tabla::kAnalitica;
const char kMemoVacio[] = {'\0', '\0', '\0', '\0'};

LineaAnalitica* linea_de(PostingRun& run, const std::string& cuenta) {
  const std::string buscada = sin_blancos(cuenta);
  for (LineaAnalitica& l : run.analiticas) {
    if (sin_blancos(l.cuenta) == buscada && redondear(l.importe) != redondear(l.asignado)) return &l;
  }
  return nullptr;
}

void grabar_analitica(PostingRun& run, const RecordObject& an, int linea) {
  const std::string& cuenta_contable = an.text(N::CuentaContable);
  LineaAnalitica* l = linea_de(run, utf8_to_cp1252(cuenta_contable));
  if (l == nullptr) {
    run.pendiente_error(Err::AnaliticaSinApunte, cuenta_contable);
    return;
  }
  // The entry line's record, field by field under the same field numbers.
  raise_if_failed(LeerRegistro(TableNo{kE}, RecordNo{l->registro}));
  limpiar_slots(kN);
  const TableDefinition& apuntes = value_or_raise(Tabla(TableNo{kE}))->def;
  for (int p = 1; p <= apuntes.field_count(); ++p) {
    const int k = apuntes.field(FieldNo{p}).number;
    if (k == 0 || pos(kN, k) == 0) continue;
    slot(kN, k) = *value_or_raise(Campo(TableNo{kE}, FieldNo{p}));
  }
  // The notes reference belongs to the entry lines' long-text file.
  poner_bytes(kN, 16, std::string_view(kMemoVacio, 4));
  const std::string& descripcion = an.text(N::Descripcion);
  if (!sin_blancos(descripcion).empty()) poner_texto(kN, 4, descripcion);
  poner_texto(kN, 19, an.at(N::CuentaAnalitica).to_text());

  const std::string& lado = *value_or_raise(Campo(TableNo{kE}, FieldNo{pos(kE, 5)}));
  const double importe = an.at(N::Importe).to_double();
  const double firmado = !lado.empty() && lado[0] == '2' ? -importe : importe;
  double euros = 0, pesetas = 0;
  calcular_moneda(firmado, euros, pesetas);
  poner_numero(kN, 6, pesetas);
  poner_numero(kN, 9, server_state().monedas.cambio);
  poner_numero(kN, 10, euros);
  poner_numero(kN, 12, cambio_trabajo());
  poner_numero(kN, 13, firmado);

  const std::int32_t r = run.alta(
      TableNo{kN}, "la línea analítica " + std::to_string(linea) + " (cuenta " + cuenta_contable + ")");
  if (r == 0) return;
  raise_if_failed(ActualizarSaldoCentro(+1, slot(kN, 19)));
  l->asignado += pesetas;
}

}  // namespace

void grabar_analiticas(PostingRun& run) {
  Collection& lineas = run.s.collection(ResultSet::Analitica);
  for (std::int32_t i = 1; i <= lineas.count(); ++i) {
    auto an = std::dynamic_pointer_cast<RecordObject>(lineas.item(i).to_object());
    if (!an) raise_platform(PlatformError::TypeMismatch, "Analitica " + std::to_string(i));
    grabar_analitica(run, *an, static_cast<int>(i));
  }
}

}  // namespace brivane::posting

#endif  // BRIVANE_WEB_ONLY
