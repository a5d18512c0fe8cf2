// Posting, portfolio items: one "EFECT" record per CarteraClass.
#ifndef BRIVANE_WEB_ONLY

#include <memory>
#include <string>

#include "link/record_classes.h"
#include "companies/dates.h"
#include "entries/posting_run.h"
#include "platform/cp1252.h"
#include "store/company_tables.h"
#include "store/record_file.h"
#include "link/store_failures.h"

namespace brivane::posting {
namespace {

namespace C = rec::cartera;
constexpr int kC = tabla::kCartera;
constexpr int kP = tabla::kPlan;

// A due date in the stored form: dd/mm/yyyy through the long converter,
// another text with "/" through the general one, anything else (yymmdd)
// through the general one twice.
std::string vencimiento(const std::string& t) {
  if (t.size() == 10) return convertir_fecha_larga(t);
  if (t.find('/') != std::string::npos) return convertir_fecha(t);
  return convertir_fecha(convertir_fecha(t));
}

void grabar_efecto(PostingRun& run, const RecordObject& c, int linea) {
  limpiar_slots(kC);
  poner_bytes(kC, 8, run.s.fecha_trabajo);
  poner_texto(kC, 9, run.s.numero_trabajo);
  poner_bytes(kC, 1, vencimiento(c.text(C::FechaVencimiento)));
  poner_texto(kC, 2, c.text(C::Cuenta));
  const std::string cuenta = slot(kC, 2);
  if (const std::int32_t r = buscar(kP, 1, en_ancho(kP, 1, cuenta)); r != 0) {
    raise_if_failed(LeerRegistro(TableNo{kP}, RecordNo{r}));
    poner_bytes(kC, 3, *value_or_raise(Campo(TableNo{kP}, FieldNo{2})));
  } else {
    poner_bytes(kC, 3, "");
  }
  poner_texto(kC, 5, c.text(C::cartera));
  poner_texto(kC, 4, c.text(C::NOTAS));
  poner_numero(kC, 6, c.at(C::Importe).to_double());
  run.alta(TableNo{kC}, "el efecto " + std::to_string(linea) + " (cuenta " + texto_de_slot(cuenta) + ")");
}

}  // namespace

void grabar_cartera(PostingRun& run) {
  Collection& efectos = run.s.collection(ResultSet::Cartera);
  for (std::int32_t i = 1; i <= efectos.count(); ++i) {
    auto c = std::dynamic_pointer_cast<RecordObject>(efectos.item(i).to_object());
    if (!c) raise_platform(PlatformError::TypeMismatch, "cartera " + std::to_string(i));
    grabar_efecto(run, *c, static_cast<int>(i));
  }
}

}  // namespace brivane::posting

#endif  // BRIVANE_WEB_ONLY
