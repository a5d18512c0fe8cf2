/*
 * Works the global register of customers and suppliers, shared by all companies. kFields ties each
 * of the 65 DatosGlobalClass properties to a register field, G01 being the NIF in field 3. Lookups
 * filter on the NIF through a TableReader; creation reads every property first and then adds or
 * rewrites one record under the register's own write lock; reading turns each record back into a
 * class object.
 */
#include "masterdata/global_register.h"

#include <array>
#include <memory>

#include "link/errors.h"
#include "link/record_classes.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/file_paths.h"
#include "store/number_text.h"
#include "store/server_state.h"
#include "store/settings.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace {

constexpr int kNifField = 3;
// Passed to WriteUnit::begin in place of a company code, so the lock lives in the global folder.
constexpr const char* kRegisterCode = "00";

constexpr std::array<int, 65> kFields = {
    3,  2,  27, 28, 4,  29, 30, 31, 32, 60,  // G01..G10
    33, 34, 5,  6,  7,  15, 8,  9,  10, 35,  // G11..G20
    11, 18, 19, 36, 37, 12, 13, 16, 17, 14,  // G21..G30
    26, 38, 39, 40, 41, 42, 43, 44, 45, 46,  // G31..G40
    47, 48, 49, 50, 51, 52, 53, 54, 55, 56,  // G41..G50
    57, 58, 59, 61, 62, 63, 64, 65, 68, 69,  // G51..G60
    70, 71, 72, 73, 74};                     // G61..G65
// The property right after the last mapped one is G66_Actualizar, so it gets no field.
static_assert(rec::datos_global::G66_Actualizar == kFields.size());

std::string trimmed(const Variant& v) { return std::string(trim_spaces(v.to_text())); }

std::string_view property_name(std::size_t i) {
  return record_class_def(RecordClass::DatosGlobal).properties[i].name;
}

}  // namespace

std::span<const int> global_register_fields() { return kFields; }

std::string global_register_folder() {
  const std::string& folder = server_state().carpeta_global;
  // An empty folder in the server state falls back to the "GLOBAL_DIR" setting, looked up again on
  // each call.
  return folder.empty() ? LeerAjusteTexto("GLOBAL_DIR") : folder;
}

std::string global_register_path() { return join_path(global_register_folder(), "Datgl00.BVD"); }

bool existe_nif_datos_globales(const std::string& nif) {
  TableReader reader;
  bool found = false;
  try {
    raise_if_failed(reader.Open(global_register_path()));
    raise_if_failed(reader.MoveFirst());
    const std::string wanted(trim_spaces(nif));
    // A blank NIF cannot be filtered on, so records are walked one by one until one has a blank
    // field 3; a field that cannot be read counts as blank too.
    if (wanted.empty()) {
      while (!value_or_raise(reader.AtEnd())) {
        try {
          if (trimmed(value_or_raise(reader.GetField(kNifField))).empty()) found = true;
        } catch (const AutomationError&) {
          found = true;
        }
        if (found) break;
        raise_if_failed(reader.MoveNext());
      }
    } else {
      raise_if_failed(reader.SetFilter("nif =" + wanted));
      raise_if_failed(reader.MoveFirst());
      found = value_or_raise(reader.RecordCount()) != 0;
    }
  } catch (const AutomationError&) {
    // Ignored: what was found so far stands.
  }
  try {
    // Closed in every case with its failure swallowed, so the answer never raises.
    raise_if_failed(reader.Close());
  } catch (const AutomationError&) {
  }
  return found;
}

bool crear_datos_globales(DispatchObject& record) {
  // Every property is read before anything is written.
  std::array<std::string, kFields.size()> values;
  for (std::size_t i = 0; i < kFields.size(); ++i) values[i] = trimmed(record.get(property_name(i)));
  const bool actualizar = record.get(property_name(rec::datos_global::G66_Actualizar)).to_bool();
  // values[0] is G01, which kFields maps to field 3, the NIF.
  const std::string& nif = values[0];

  std::unique_ptr<WriteUnit> unit;
  TableReader reader;
  try {
    if (!nif.empty()) {
      auto begun = std::make_unique<WriteUnit>();
      raise_if_failed(begun->begin(global_register_folder(), kRegisterCode, durable_units()));
      unit = std::move(begun);
    }
    raise_if_failed(reader.Open(global_register_path()));
    raise_if_failed(reader.MoveFirst());
    if (nif.empty()) raise_error(Err::NifSinContenido);
    raise_if_failed(reader.SetFilter("nif =" + nif));
    raise_if_failed(reader.MoveFirst());
    // RecordCount is taken over the filtered set; with G66_Actualizar set, a registered NIF is
    // edited in place, its first match taking the new values.
    const bool registered = value_or_raise(reader.RecordCount()) > 0;
    if (registered && !actualizar) raise_error(Err::NifYaExiste);
    if (registered) {
      raise_if_failed(reader.Edit());
    } else {
      // The filter is cleared before AddNew; the NIF goes into field 3 only for a new record,
      // since an edited one already holds it.
      raise_if_failed(reader.SetFilter(""));
      raise_if_failed(reader.MoveFirst());
      raise_if_failed(reader.AddNew());
      raise_if_failed(reader.SetField(kNifField, 0, Variant(nif)));
    }
    // Starts at index 1 because field 3 was written above or already matches.
    for (std::size_t i = 1; i < kFields.size(); ++i) raise_if_failed(reader.SetField(kFields[i], 0, Variant(values[i])));
    raise_if_failed(reader.Update());
    raise_if_failed(reader.Close());
  } catch (...) {
    try {
      raise_if_failed(reader.Close());
    } catch (const AutomationError&) {
    }
    throw;
  }
  raise_if_failed(unit->commit());
  return true;
}

bool leer_datos_globales(Collection& out, const std::string& nif) {
  out.clear();
  TableReader reader;
  raise_if_failed(reader.Open(global_register_path()));
  raise_if_failed(reader.MoveFirst());
  const std::string wanted(trim_spaces(nif));
  // The filter text here is "NIF = " plus the trimmed nif.
  if (!wanted.empty()) raise_if_failed(reader.SetFilter("NIF = " + wanted));
  raise_if_failed(reader.MoveFirst());
  while (!value_or_raise(reader.AtEnd())) {
    RecordRef r = make_record(RecordClass::DatosGlobal);
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      const std::string text = trimmed(value_or_raise(reader.GetField(kFields[i])));
      // The amounts (G46 ... G58) are numbers: a blank field reads as 0.
      if (record_class_def(RecordClass::DatosGlobal).properties[i].type == PropType::Double) {
        // Double properties take leading_value of the trimmed text, so a blank field becomes 0
        // rather than an empty string.
        r->set(i, Variant(leading_value(text)));
      } else {
        r->set(i, Variant(text));
      }
    }
    out.add(Variant(ObjectRef(r)));
    raise_if_failed(reader.MoveNext());
  }
  raise_if_failed(reader.Close());
  return out.count() > 0;
}

}  // namespace brivane
