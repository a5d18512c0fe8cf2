/*
 * Builds the web-road requests for third parties. CrearDatos turns DatosArgs into a field list
 * with field_term and sends it as one update. LeerDatos sends one search and turns its
 * tab-separated reply into DatosClass records. The reply's first line is read by
 * columnas_respuesta into a map from field numbers to columns, and reply_cell then finds each cell
 * through that map.
 */
#include "masterdata/parties_web.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "link/record_classes.h"
#include "masterdata/update_fields.h"
#include "platform/variant.h"
#include "web/extract_reply.h"
#include "web/text_table.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

// Goes through Variant's text, so a number left at -1 becomes "-1", which field_term then drops.
std::string client_number(double v) { return Variant(v).to_text(); }
std::string client_bool(bool b) { return Variant(b).to_text(); }

}  // namespace

std::string datos_update_fields(const DatosArgs& a) {
  const std::string* texts[] = {&a.cuenta,   &a.titulo,    &a.nif,          &a.direccion,
                                &a.cp,       &a.municipio, &a.provincia,    &a.cvp};
  std::string fields;
  // k runs from 1 to 8 over texts[k - 1], so field 1 carries cuenta and field 8 carries cvp.
  for (int k = 1; k <= 8; ++k) fields += field_term(k, *texts[k - 1]);
  fields += field_term(9, client_number(a.importe_347));
  fields += field_term(10, a.telefono);
  fields += field_term(11, a.fax);
  fields += field_term(12, client_number(a.riesgo));
  const std::string* rest[] = {&a.tipo_iva,     &a.notas, &a.pais,      &a.vencimientos,
                               &a.dias_de_pago, &a.email, &a.pagina_web};
  // k = 13 takes tipo_iva, and k = 19 takes pagina_web.
  for (int k = 13; k <= 19; ++k) fields += field_term(k, *rest[k - 13]);
  // Flags never equal "-1", so these three terms are always sent.
  fields += field_term(20, client_bool(a.omitir347));
  fields += field_term(21, client_bool(a.omitir415));
  fields += field_term(26, client_bool(a.criterio_caja));
  return fields;
}

bool crear_datos_web(LinkState& s, const DatosArgs& args) {
  ActualizarWeb(s, datos_update_fields(args), "DATOS");
  // The answer does not tell a creation from an update, and any failure must come out of
  // ActualizarWeb.
  return true;
}

bool leer_datos_web(LinkState& s, const std::string& cuenta, const std::string& titulo) {
  Collection& out = s.collection(ResultSet::Datos);
  out.clear();
  // A title takes precedence and leaves cuenta unused. For example, titulo "SOL" gives "NOMBRE
  // LIKE *SOL*".
  const std::string filter = titulo.empty() ? "CUENTA = " + cuenta : "NOMBRE LIKE *" + titulo + "*";
  const std::string reply = BuscarWebTexto(s, filter, "DATOS");
  const std::vector<std::string_view> lines = reply_lines(reply);
  // An empty reply answers false, with the results already emptied.
  if (lines.empty()) return false;
  const std::array<int, 100> columns = columnas_respuesta(lines.front());
  namespace P = rec::datos;
  const std::pair<P::Property, int> texts[] = {
      {P::Cuenta, 1},      {P::titulo, 2},        {P::nif, 3},           {P::Direccion, 4},
      {P::cp, 5},          {P::Municipio, 6},     {P::Provincia, 7},     {P::CVP, 8},
      {P::Importe_347, 9}, {P::Telefono, 10},     {P::Fax, 11},          {P::TipoIva, 13},
      {P::NOTAS, 14},      {P::Pais, 15},         {P::Vencimientos, 16}, {P::DiasDePago, 17},
      {P::email, 18},      {P::PaginaWeb, 19}};
  // Starts at 1 to skip the header line, and skips blank lines.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string_view> cells = split_pieces(lines[i], '\t');
    RecordRef r = make_record(RecordClass::Datos);
    for (const auto& [property, field] : texts) {
      r->set(property, Variant(std::string(reply_cell(cells, columns, field))));
    }
    // Riesgo is the only number converted, using Variant's to_double on the cell text.
    r->set(P::Riesgo, Variant(std::string(reply_cell(cells, columns, 12))).to_double());
    out.add(Variant(ObjectRef(r)));
  }
  return out.count() > 0;
}

}  // namespace brivane
