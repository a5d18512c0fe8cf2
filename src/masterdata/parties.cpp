// Third parties on the local road: CrearDatos inside one write unit,
// LeerDatos along key 1 or 2 of "DATOS", EsCriterioCaja through the table
// reader.
#include "masterdata/parties.h"

#ifndef BRIVANE_WEB_ONLY

#include <string_view>

#include "companies/company_open.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "masterdata/record_fields.h"
#include "masterdata/update_fields.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "platform/message_log.h"
#include "queries/pattern.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/table_reader.h"
#include "store/write_unit.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using masterdata::in_width;
using masterdata::pos;
using masterdata::put_slot;
using masterdata::put_text;
using masterdata::slot_text;

// Every helper call here addresses the "DATOS" table by this number, and pos(kD, k) turns field
// number k into its slot position through the open table's definition.
constexpr int kD = tabla::kDatos;

const char* flag(bool b) { return b ? "1" : "0"; }

// Fills the slots of the current "DATOS" record from the arguments given
// (fields 2 to 19), then the three flags.
void fill(const DatosArgs& a) {
  // A value equal to kNotGiven ("-1") is skipped, so the slot keeps what it already holds: blanks
  // after blank_slots for a new record, or the stored text after LeerRegistro for an update.
  const auto text = [](int k, const std::string& v) {
    if (v != kNotGiven) put_text(kD, k, v);
  };
  // -1 marks a number that was not given. Any other value, 0 included, goes into the slot as
  // plain_number_text and is not laid into a width by put_text.
  const auto number = [](int k, double v) {
    if (v != -1) put_slot(kD, pos(kD, k), plain_number_text(v));
  };
  text(2, a.titulo);
  text(3, a.nif);
  text(4, a.direccion);
  text(5, a.cp);
  text(6, a.municipio);
  text(7, a.provincia);
  text(8, a.cvp);
  number(9, a.importe_347);
  text(10, a.telefono);
  text(11, a.fax);
  number(12, a.riesgo);
  text(13, a.tipo_iva);
  text(14, a.notas);
  text(15, a.pais);
  text(16, a.vencimientos);
  text(17, a.dias_de_pago);
  text(18, a.email);
  text(19, a.pagina_web);
  // The three flags are written on every call, so an update always sets them to the arguments,
  // which default to false in DatosArgs.
  put_slot(kD, pos(kD, 26), flag(a.criterio_caja));
  put_slot(kD, pos(kD, 20), flag(a.omitir347));
  put_slot(kD, pos(kD, 21), flag(a.omitir415));
}

// The DatosClass of the record in the slots.
ObjectRef datos_record() {
  namespace P = rec::datos;
  RecordRef r = make_record(RecordClass::Datos);
  // Fields 12 and 22 to 25 are missing from this table because they are set below as numbers.
  // Field 9 is copied here as its stored text.
  const std::pair<P::Property, int> texts[] = {
      {P::Cuenta, 1},    {P::titulo, 2},       {P::nif, 3},        {P::Direccion, 4},
      {P::cp, 5},        {P::Municipio, 6},    {P::Provincia, 7},  {P::CVP, 8},
      {P::Importe_347, 9}, {P::Telefono, 10},  {P::Fax, 11},       {P::TipoIva, 13},
      {P::NOTAS, 14},    {P::Pais, 15},        {P::Vencimientos, 16}, {P::DiasDePago, 17},
      {P::email, 18},    {P::PaginaWeb, 19},   {P::OMITIR347, 20}, {P::OMITIR415, 21},
      {P::EsCriterioCaja, 26}};
  for (const auto& [property, field] : texts) r->set(property, Variant(slot_text(kD, field)));
  // Riesgo is the leading numeric value of field 12's raw slot.
  r->set(P::Riesgo, Variant(leading_value(*value_or_raise(Campo(TableNo{kD}, FieldNo{pos(kD, 12)})))));
  const P::Property quarters[] = {P::Trimestre1_347, P::Trimestre2_347, P::Trimestre3_347,
                                  P::Trimestre4_347};
  // q runs from 0 to 3 over fields 22 to 25, so q = 0 fills Trimestre1_347 from field 22.
  for (int q = 0; q < 4; ++q) r->set(quarters[q], Variant(leading_value(*value_or_raise(Campo(TableNo{kD}, FieldNo{pos(kD, 22 + q)})))));
  return r;
}

}  // namespace

bool crear_datos_local(LinkState& s, const DatosArgs& args) {
  // A blank or all-space account returns false before any unit or table is opened.
  if (trim_spaces(args.cuenta).empty()) {
    show_message("CrearDatos: cuenta en blanco; no se ha grabado nada", MessageIcon::Exclamation);
    return false;
  }
  // One unit: the search and the add run under the company's write lock,
  // so a second creator of the same account finds the first one's record.
  WriteUnit unit;
  // The unit begins before the try, so if it fails there are no tables to close.
  raise_if_failed(unit.begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
  const int tablas[] = {kD};
  bool added = false;
  try {
    abrir_tablas_empresa(s, tablas);
    // The key is built in the stored form: converted to 1252, then cut or padded to the width of
    // field 1. With a 10-byte field, "4300" becomes "4300" followed by six spaces, so find
    // compares exactly.
    const std::string key = in_width(kD, 1, utf8_to_cp1252(args.cuenta));
    const std::int32_t found = masterdata::find(kD, 1, key);
    if (found == 0) {
      // Clears whatever the slots kept from the last record read, so fields not given start blank
      // or 0.
      masterdata::blank_slots(kD);
      put_slot(kD, pos(kD, 1), key);
      fill(args);
      // Counts as added only when AltaRegistro answers a positive record number.
      added = value_or_raise(AltaRegistro(TableNo{kD})) > 0;
    } else if (args.actualizar) {
      if (args.titulo != kNotGiven) {
        // The name is changed on its own first, so the record's key-2 entry moves with it. fill
        // later writes the same name into the slot again.
        raise_if_failed(CambiarCampo(TableNo{kD}, RecordNo{found}, FieldNo{pos(kD, 2)},
                                     in_width(kD, 2, utf8_to_cp1252(args.titulo))));
      }
      // Reading after CambiarCampo loads the record with its new name, so GrabarRegistro does not
      // write back the old one.
      raise_if_failed(LeerRegistro(TableNo{kD}, RecordNo{found}));
      fill(args);
      raise_if_failed(GrabarRegistro(TableNo{kD}, RecordNo{found}));
    }
  } catch (...) {
    // On any exception the tables are closed and the error is rethrown, so unit.commit is never
    // reached.
    cerrar_tablas(s, false);
    throw;
  }
  cerrar_tablas(s, false);
  raise_if_failed(unit.commit());
  return added;
}

bool leer_datos_local(LinkState& s, const std::string& cuenta, const std::string& titulo) {
  Collection& out = s.collection(ResultSet::Datos);
  // The results are emptied first, so a false answer always leaves them empty.
  out.clear();
  const int tablas[] = {kD};
  try {
    abrir_tablas_empresa(s, tablas);
    const std::string key = in_width(kD, 1, utf8_to_cp1252(cuenta));
    // Without "*" or "?" the padded key is searched exactly on key 1, giving zero or one record.
    if (!Pattern::has_wildcard(cuenta)) {
      if (const std::int32_t r = masterdata::find(kD, 1, key)) {
        raise_if_failed(LeerRegistro(TableNo{kD}, RecordNo{r}));
        out.add(Variant(datos_record()));
      }
    } else {
      // The pattern is the padded key trimmed of its spaces, while the code it is matched against
      // keeps its trailing blanks.
      const Pattern code(trim_spaces(key));
      const Pattern name(utf8_to_cp1252(titulo));
      IndexEngine& engine = process_index_engine();
      // Walks in name order (key 2) when a title is given, and in code order (key 1) otherwise.
      const int walk_key = titulo.empty() ? 1 : 2;
      for (IndexResult at = engine.first({.table = TableNo{kD}, .key = KeyNo{walk_key}}); at.ok();
           at = engine.next(TableNo{kD})) {
        raise_if_failed(LeerRegistro(TableNo{kD}, at.record));
        // Each record is read into the slots before both tests, because datos_record builds from
        // the slots.
        if (!code.matches(*value_or_raise(Campo(TableNo{kD}, FieldNo{pos(kD, 1)})))) continue;
        if (!titulo.empty() && !name.matches(*value_or_raise(Campo(TableNo{kD}, FieldNo{pos(kD, 2)})))) continue;
        out.add(Variant(datos_record()));
      }
    }
  } catch (...) {
    cerrar_tablas(s, false);
    throw;
  }
  cerrar_tablas(s, false);
  return out.count() > 0;
}

// Reads the "DATOS" data file through a TableReader, without the company tables or the index
// engine.
bool es_criterio_caja_local(LinkState& s, const std::string& cuenta) {
  TableReader reader;
  raise_if_failed(reader.Open(s.company_place().data_file("DATOS")));
  raise_if_failed(reader.MoveFirst());
  raise_if_failed(reader.SetFilter("CUENTA =" + cuenta));
  // MoveFirst after SetFilter places the reader on the first record that passes the filter.
  raise_if_failed(reader.MoveFirst());
  double value = 0;
  // With no matching record, AtEnd leaves value at 0, so the answer is false. Field 26 holding "1"
  // gives 1 and true; "0" or blank gives false.
  if (!value_or_raise(reader.AtEnd())) value = leading_value(value_or_raise(reader.GetField(26)).to_text());
  raise_if_failed(reader.Close());
  return value == 1;
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY
