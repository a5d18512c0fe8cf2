/*
 * Builds the web road's account and budget requests: each creation or change is a field-term
 * string handed to ActualizarWeb with a table name, and a deletion goes through enviar_peticion
 * instead.
 */
#include "masterdata/accounts_web.h"

#include "link/errors.h"
#include "masterdata/update_fields.h"
#include "platform/variant.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {

std::string account_update_fields(const std::string& cuenta, const std::string& titulo,
                                  const std::string& nivel, bool is_analitica,
                                  const std::string& nif) {
  // Terms are joined in field order 1, 2, 3, then 6 only for an analytic account, then 14; the
  // same string serves tables 1, 9 and 8, which are told apart only by the table number sent as
  // decimal text.
  std::string fields = field_term(1, cuenta) + field_term(2, titulo) + field_term(3, nivel);
  if (is_analitica) fields += field_term(6, "1");
  fields += field_term(14, nif);
  return fields;
}

bool crear_cuenta_web(LinkState& s, int tabla, const std::string& cuenta, const std::string& titulo,
                      const std::string& nivel, bool is_analitica, const std::string& nif) {
  ActualizarWeb(s, account_update_fields(cuenta, titulo, nivel, is_analitica, nif),
                std::to_string(tabla));
  return true;
}

bool anular_cuenta_web(LinkState& s, const std::string& cuenta) {
  // Only a reply beginning with "ERROR" counts as a refusal; any other text, an empty one
  // included, answers true.
  const std::string reply = enviar_peticion(s, "BORRARCUENTA", cuenta);
  if (reply.starts_with("ERROR")) raise_error(Err::MantenimientoRechazado, reply);
  return true;
}

bool crear_presupuesto_web(LinkState& s, const std::string& cuenta, const std::string& titulo,
                           const std::string& nivel, const std::string& analitica) {
  ActualizarWeb(s,
                field_term(1, cuenta) + field_term(2, titulo) + field_term(4, nivel) +
                    field_term(5, analitica),
                "PRESU");
  return true;
}

bool modificar_presupuesto_web(LinkState& s, const std::string& cuenta, std::int32_t mes,
                               double importe) {
  // Field 2 with repetition mes carries the amount in the runtime's number text; mes is passed on
  // as given.
  ActualizarWeb(s, field_term(1, cuenta) + field_term(2, Variant(importe).to_text(), mes), "PRESU");
  return true;
}

}  // namespace brivane
