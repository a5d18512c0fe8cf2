/*
 * Turns the entry under construction into one document and posts it to the hosted service.
 * entry_document_of_builder reads the builder's entry, VAT, portfolio and analytic collections in
 * order and maps each line to a row of strings. VAT rows use the service's own types list, fetched
 * once and only when VAT lines exist. grabar_asiento_web builds the whole document before it
 * clears the builder, so any row that raises leaves the entry intact for another try.
 */
#include "entries/posting_web.h"

#include <optional>
#include <string>
#include <vector>

#include "companies/currency.h"
#include "companies/dates.h"
#include "entries/entry_lines.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "store/rounding.h"
#include "vat/vat_types.h"
#include "vat/vat_types_web.h"
#include "web/document_text.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

// Casts without a type check; each item is assumed to hold a RecordObject.
const RecordObject& record_at(const Collection& c, std::int32_t i) {
  return static_cast<const RecordObject&>(*c.item(i).to_object());
}

std::vector<std::string> apunte_row(const RecordObject& a, const std::string& canal) {
  namespace A = rec::apunte;
  const std::uint8_t original = a.at(A::TIPO).to_byte();
  std::uint8_t tipo = original;
  const double importe = a.at(A::Importe).to_double();
  double firmado = importe;
  lado_y_signo(tipo, importe, firmado);
  // Sides 1 and 2 travel with the amount as given; 3 and 4 become 1 and 2
  // and carry the opposite sign.
  const double enviado = (original == 3 || original == 4) ? -importe : importe;
  const std::string& linea_canal = a.text(A::Canal);
  return {a.text(A::Cuenta),
          a.text(A::Descripcion),
          a.text(A::Referencia),
          linea_canal == "N" ? canal : linea_canal,
          document_number(enviado),
          std::to_string(tipo),
          a.text(A::NOTAS),
          codigo_diario(a.text(A::Diario))};
}

std::vector<std::string> iva_row(const RecordObject& v, const std::vector<WebVatType>& types) {
  namespace I = rec::iva;
  const std::string& tipo_iva = v.text(I::TipoIva);
  const VatLineType t = resolve_vat_line_type(
      tipo_iva, [&](std::string_view rate) { return vat_type_by_rate_web(types, rate); });
  // The type stays empty for number 0 or below. Unlike the local road, an exempt line therefore
  // raises TipoIvaNoExiste here, before anything is sent.
  std::optional<WebVatType> type;
  if (t.number > 0) type = web_vat_type_of_number(types, t.number);
  if (!type) raise_error(Err::TipoIvaNoExiste, tipo_iva);
  const double q = type->cuota, r = type->recargo;
  const double base = v.at(I::Base).to_double(), total = v.at(I::TOTAL).to_double();
  double cuota = 0.0;
  // Only cuota is recomputed; Base and TOTAL go out unchanged. Example: base 0, total 121 at 21%
  // gives a derived base of 100 and cuota 21.
  if (base != 0.0) {
    cuota = redondear(base * q / 100);
    const double recargo = redondear(base * r / 100);
    if (total != 0.0 && base + cuota + recargo != total) cuota = total - (base + recargo);
  } else {
    const double derived = redondear(total / (1 + (q + r) / 100));
    cuota = redondear(derived * q / 100);
    const double recargo = redondear(derived * r / 100);
    if (derived + cuota + recargo != total) cuota = total - derived - recargo;
  }
  return {v.text(I::CuentaClienteProveedor),
          v.text(I::Factura),
          v.text(I::FechaFactura),
          document_number(base),
          t.code,
          document_number(cuota),
          document_number(total),
          v.text(I::NumeroOrden),
          v.text(I::titulo),
          v.at(I::CuentaIVA).to_text()};
}

}  // namespace

EntryDocument entry_document_of_builder(LinkState& s) {
  EntryDocument e{.id_sesion = s.id_sesion,
                  .empresa = s.empresa_web,
                  .fecha = convertir_fecha(s.fecha_trabajo),
                  .numero = s.numero_trabajo};
  const std::string canal = canal_texto(s.canal_trabajo);
  const Collection& apuntes = s.collection(ResultSet::Apuntes);
  for (std::int32_t i = 1; i <= apuntes.count(); ++i)
    e.apuntes.push_back(apunte_row(record_at(apuntes, i), canal));
  // Eight empty strings, one for each APUNTES column.
  e.apuntes.push_back(std::vector<std::string>(8));  // the empty row after the last line

  const Collection& ivas = s.collection(ResultSet::Iva);
  if (ivas.count() > 0) {
    const std::vector<WebVatType> types = leer_tipos_iva_web(s);
    for (std::int32_t i = 1; i <= ivas.count(); ++i)
      e.ivas.push_back(iva_row(record_at(ivas, i), types));
  }
  const Collection& carteras = s.collection(ResultSet::Cartera);
  for (std::int32_t i = 1; i <= carteras.count(); ++i) {
    namespace C = rec::cartera;
    const RecordObject& c = record_at(carteras, i);
    e.carteras.push_back({c.text(C::Cuenta), c.text(C::cartera), c.text(C::NOTAS),
                          c.text(C::FechaVencimiento),
                          document_number(c.at(C::Importe).to_double()), ""});
  }
  const Collection& analiticas = s.collection(ResultSet::Analitica);
  for (std::int32_t i = 1; i <= analiticas.count(); ++i) {
    namespace N = rec::analitica;
    const RecordObject& a = record_at(analiticas, i);
    e.analitica.push_back({a.text(N::CuentaContable), a.at(N::CuentaAnalitica).to_text(),
                           a.text(N::Descripcion),
                           document_number(a.at(N::Importe).to_double()), ""});
  }
  return e;
}

std::int16_t grabar_asiento_web(LinkState& s) {
  if (!s.asiento_en_curso) return 0;
  // Built before limpiar_asiento: a missing VAT type raises here and leaves the builder as it was.
  const std::string document = entry_document(entry_document_of_builder(s));
  set_cambio_trabajo(1.0);
  limpiar_asiento(s);
  const std::string reply = qv_web_service(s, document);
  // Any error reply, in any letter case, raises CalculoIvaWeb with the whole reply as its text,
  // after the builder has already been emptied.
  if (is_error_reply_any_case(reply)) raise_error(Err::CalculoIvaWeb, reply);
  return 0;
}

}  // namespace brivane
