#include "entries/entry_numbers.h"

#include "companies/dates.h"
#include "companies/descriptor_counter.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "store/table_reader.h"

namespace brivane {
namespace {

// The reader of the identifier table, positioned by an exact search of
// `asiento` on key 1; returns the record found (0 when none). A text the
// code page cannot hold is refused (5) before the table is opened, so the
// refusal makes no file of the table.
std::int32_t seek_identifier(TableReader& r, const CompanyPlace& company, std::string_view asiento) {
  utf8_to_cp1252(asiento);
  raise_if_failed(r.Open(company.data_file("GUID1")));
  r.SetKey(1);
  raise_if_failed(r.Seek(Variant(std::string(asiento))));
  return value_or_raise(r.RecordNumber());
}

}  // namespace

std::string siguiente_numero_asiento(std::string_view descriptor) {
  // The lock is taken in every mode: without it two processes drawing at
  // the same moment would get the same number.
  return avanzar_contador(descriptor, "DOCUMENTO", true, [](const std::string& stored) {
    return seis_digitos(valor_contador(stored) + 1);
  });
}

std::vector<std::string> fechas_de_asiento(const CompanyPlace& company, std::string_view asiento) {
  std::vector<std::string> fechas;
  TableReader r;
  raise_if_failed(r.Open(company.data_file("EXTRA")));
  raise_if_failed(r.SetFilter("ASIENTO=" + std::string(asiento)));
  raise_if_failed(r.SortBy("Fecha"));
  raise_if_failed(r.MoveFirst());
  std::string last;
  while (!value_or_raise(r.AtEnd())) {
    std::string f = fecha_visible(value_or_raise(r.GetField(1)).to_text());
    if (fechas.empty() || f != last) {
      fechas.push_back(f);
      last = std::move(f);
    }
    raise_if_failed(r.MoveNext());
  }
  raise_if_failed(r.Close());
  return fechas;
}

std::vector<std::string> asientos_de_identificador(const CompanyPlace& company, std::string_view guid) {
  std::vector<std::string> asientos;
  TableReader r;
  utf8_to_cp1252(guid);
  const std::string path = company.data_file("GUID1");
  const bool existed = file_size(resolve_path(path)).has_value();
  raise_if_failed(r.Open(path));
  try {
    raise_if_failed(r.SetFilter("GUID=" + std::string(guid)));
    raise_if_failed(r.MoveFirst());
    while (!value_or_raise(r.AtEnd())) {
      asientos.push_back(value_or_raise(r.GetField(1)).to_text());
      raise_if_failed(r.MoveNext());
    }
  } catch (...) {
    // A refused reading leaves no record file of its own making behind.
    try {
      raise_if_failed(r.Close());
      if (!existed && file_size(resolve_path(path)) == 0u) remove_file(path);
    } catch (const AutomationError&) {
    }
    throw;
  }
  raise_if_failed(r.Close());
  return asientos;
}

std::string identificador_de_asiento(const CompanyPlace& company, std::string_view asiento) {
  TableReader r;
  std::string id;
  if (seek_identifier(r, company, asiento) > 0) id = trim_spaces(value_or_raise(r.GetField(2)).to_text());
  raise_if_failed(r.Close());
  return id;
}

void poner_identificador(const CompanyPlace& company, std::string_view asiento, std::string_view valor) {
  TableReader r;
  utf8_to_cp1252(valor);
  const std::int32_t found = seek_identifier(r, company, asiento);
  if (!valor.empty()) {
    if (found > 0) {
      raise_if_failed(r.Edit());
    } else {
      raise_if_failed(r.AddNew());
      raise_if_failed(r.SetField(1, 0, Variant(std::string(asiento))));
    }
    raise_if_failed(r.SetField(2, 0, Variant(std::string(valor))));
    raise_if_failed(r.Update());
  } else if (found > 0) {
    raise_if_failed(r.Delete(found));
  }
  raise_if_failed(r.Close());
}

}  // namespace brivane
