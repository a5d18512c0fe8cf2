/*
 * Reads and creates fixed assets in the company's "inmo3" register. kFields maps the 50 InmoClass
 * properties, in order, to register fields. Reading copies every mapped field as trimmed text into
 * new Inmo records. Creation reads all properties first, then checks the code and adds one record
 * under the company write lock, the last property naming a file whose contents are stored in place
 * of the name.
 */
#include "masterdata/fixed_assets.h"

#include <array>
#include <memory>

#include "link/errors.h"
#include "link/record_classes.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "platform/file.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace {

constexpr std::size_t kPdf = rec::inmo::I50_ImagenPdf;

// Index i is property I01 + i; for example I03 is field 10 and I19 is field 8, so property order
// and field order differ in the first twenty.
constexpr std::array<int, 50> kFields = {
    1,  2,  10, 11, 12, 4,  13, 5,  6,  7,   // I01..I10
    18, 19, 20, 21, 17, 16, 14, 15, 8,  22,  // I11..I20
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32,  // I21..I30
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42,  // I31..I40
    43, 44, 45, 46, 47, 48, 49, 50, 51, 52}; // I41..I50
// Keeps the table and the record class the same length, so every property index used below has a
// field.
static_assert(rec::inmo::kPropertyCount == kFields.size());

std::string trimmed(const Variant& v) { return std::string(trim_spaces(v.to_text())); }

std::string_view property_name(std::size_t i) {
  return record_class_def(RecordClass::Inmo).properties[i].name;
}

std::string register_path(const LinkState& s) { return s.company_place().data_file("inmo3"); }

// The contents of the file at `path` as text, one character per byte,
// blanks at both ends removed. The file is created empty when missing (a
// folder that is missing is a failure).
std::string pdf_contents(const std::string& path) {
  File f;
  // Read and write where the file allows it, else read only.
  if (f.open(path, File::Mode::ReadWriteCreate) != 0) {
    if (const int err = f.open(path, File::Mode::ReadOnly)) raise_io(err, "open", path);
  }
  std::string bytes(f.size(), '\0');
  if (!bytes.empty()) f.read_at(0, bytes.data(), bytes.size());
  f.close();
  return cp1252_to_utf8(trim_spaces(bytes));
}

}  // namespace

std::span<const int> fixed_asset_fields() { return kFields; }

bool leer_inmovilizado(LinkState& s, const std::string& codigo) {
  Collection& out = s.collection(ResultSet::Inmovilizado);
  out.clear();
  if (s.modo_web || !s.company_open()) return false;
  TableReader reader;
  const std::string path = register_path(s);
  // Noted before Open, which may create the file, so the cleanup below knows whether an empty file
  // is of its own making.
  const bool existed = file_size(resolve_path(path)).has_value();
  raise_if_failed(reader.Open(path));
  try {
    raise_if_failed(reader.MoveFirst());
    // The filter text is "codigo =" followed by codigo as given; MoveFirst is called again after
    // it so the loop starts at the first matching record.
    if (!trim_spaces(codigo).empty()) raise_if_failed(reader.SetFilter("codigo =" + codigo));
    raise_if_failed(reader.MoveFirst());
    while (!value_or_raise(reader.AtEnd())) {
      RecordRef r = make_record(RecordClass::Inmo);
      for (std::size_t i = 0; i < kFields.size(); ++i) r->set(i, Variant(trimmed(value_or_raise(reader.GetField(kFields[i])))));
      out.add(Variant(ObjectRef(r)));
      raise_if_failed(reader.MoveNext());
    }
  } catch (...) {
    // A refused reading leaves no record file of its own making behind.
    try {
      raise_if_failed(reader.Close());
      if (!existed && file_size(resolve_path(path)) == 0u) remove_file(path);
    } catch (const AutomationError&) {
    }
    throw;
  }
  raise_if_failed(reader.Close());
  return out.count() > 0;
}

bool crear_inmovilizado(LinkState& s, DispatchObject& record) {
  if (s.modo_web) return false;
  if (trim_spaces(s.codigo_empresa).empty() || trim_spaces(s.carpeta_empresa).empty()) {
    raise_error(Err::EmpresaNoAbiertaUtil);
  }
  // Every property is read before anything is written.
  std::array<std::string, kFields.size()> values;
  for (std::size_t i = 0; i < kFields.size(); ++i) values[i] = trimmed(record.get(property_name(i)));
  const std::string& code = values[0];

  std::unique_ptr<WriteUnit> unit;
  TableReader reader;
  try {
    // The write lock is taken only for a non-empty code; an empty one still opens the register and
    // only then raises CodigoSinContenido.
    if (!code.empty()) {
      auto begun = std::make_unique<WriteUnit>();
      raise_if_failed(begun->begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
      unit = std::move(begun);
    }
    raise_if_failed(reader.Open(register_path(s)));
    raise_if_failed(reader.MoveFirst());
    if (code.empty()) raise_error(Err::CodigoSinContenido);
    raise_if_failed(reader.SetFilter("codigo =" + code));
    raise_if_failed(reader.MoveFirst());
    // Any record already holding the code raises CodigoYaExiste before AddNew.
    if (value_or_raise(reader.RecordCount()) != 0) raise_error(Err::CodigoYaExiste);
    raise_if_failed(reader.AddNew());
    // Properties before I50 are written as text; I50 is written last, as the file's contents, or
    // as empty text when no file was named.
    for (std::size_t i = 0; i < kPdf; ++i) raise_if_failed(reader.SetField(kFields[i], 0, Variant(values[i])));
    const std::string pdf = values[kPdf].empty() ? std::string() : pdf_contents(values[kPdf]);
    raise_if_failed(reader.SetField(kFields[kPdf], 0, Variant(pdf)));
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

}  // namespace brivane
