/*
 * Maps each record class to the property indexes of its key fields, resolving a table of names
 * into one vector per class on the first call. The table is checked while it is resolved, and any
 * breach throws std::logic_error: each class value must fall inside the table and appear once,
 * each name must be a property of its class, and each class must end with at least one field.
 */
#include "record_keys.h"

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brivane {
namespace {

struct KeyFields {
  RecordClass record_class;
  std::initializer_list<std::string_view> names;
};

// By name, so that a renamed property fails loudly at import instead of
// silently dropping out of the repr.
const KeyFields kKeyFields[] = {
    {RecordClass::TipoIva, {"TIPO", "Descripción"}},
    {RecordClass::Analitica, {"CuentaContable", "CuentaAnalitica", "Importe"}},
    {RecordClass::Apunte, {"Cuenta", "TIPO", "Importe", "Diario"}},
    {RecordClass::Cartera, {"Cuenta", "FechaVencimiento", "Importe", "cartera"}},
    {RecordClass::Datos, {"Cuenta", "titulo", "nif"}},
    {RecordClass::DatosGlobal, {"G01_NIF_String_18", "G02_Nombre_String_50"}},
    {RecordClass::Debe, {"Importe"}},
    {RecordClass::Extracto, {"Cuenta", "Fecha", "Asiento", "TIPO", "Importe"}},
    {RecordClass::FechaAsto, {"Fecha", "Asiento"}},
    {RecordClass::Haber, {"Importe"}},
    {RecordClass::Inmo, {"I01_Codigo_String_10", "I02_Descripcion_String_40"}},
    {RecordClass::IVA, {"CuentaClienteProveedor", "Factura", "FechaFactura", "TipoIva"}},
    {RecordClass::Plan, {"Cuenta", "titulo", "Nivel"}},
};

}  // namespace

const std::vector<std::size_t>& record_key_fields(RecordClass c) {
  // If this lambda throws, the static is left uninitialised and the next call runs the whole check
  // again.
  static const auto all = [] {
    std::array<std::vector<std::size_t>, std::size(kKeyFields)> out;
    for (const KeyFields& k : kKeyFields) {
      const auto at = static_cast<std::size_t>(k.record_class);
      // A class listed twice finds its slot already filled, since every entry has at least one
      // name.
      if (at >= out.size() || !out[at].empty()) throw std::logic_error("key field table out of order");
      for (std::string_view name : k.names) {
        const int i = property_index(k.record_class, name);
        if (i < 0) {
          throw std::logic_error("key field " + std::string(name) + " is not a property of " +
                                 std::string(record_class_def(k.record_class).name));
        }
        out[at].push_back(static_cast<std::size_t>(i));
      }
    }
    // The array has one slot per table entry, so the table must list exactly as many classes as
    // record_classes() does.
    bool every_class = out.size() == record_classes().size();
    for (const auto& fields : out) every_class = every_class && !fields.empty();
    if (!every_class) throw std::logic_error("a record class has no key fields");
    return out;
  }();
  // A class value past the table throws std::out_of_range from at().
  return all.at(static_cast<std::size_t>(c));
}

}  // namespace brivane
