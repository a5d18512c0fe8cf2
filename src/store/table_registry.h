// The table registry: what the record layer keeps per table number.
//
// One entry per table number 0..15 (the company table set uses 1..10). An
// entry is rebuilt entirely by every AbrirTabla of its number and lives
// until the next one. It holds the definition read at opening, the value
// slots of the current record, and a record buffer; slots and buffer are
// sized at opening and reused, so reading a record allocates nothing.
//
// Invariants:
// - `nombre` is empty until an opening has read the definition, opened the
//   record file and brought up the index; only then may records be read or
//   written (otherwise the record operations fail with 52, bad file number).
// - slots.size() == def.field_count() + 1 (slot 0 unused), buffer.size() ==
//   def.record_length, whenever `nombre` is not empty.
// - Slots hold Windows-1252 bytes (record_codec.h), never UTF-8.
//
// Hooks filled by the companies subsystem (the record layer only reads
// them): whether a company is open (locks and the index emptiness check
// are taken only then), and the reopening of the company table set that
// AltaRegistro runs when the index engine answers that an index is out of
// step (status 29).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "store/record_codec.h"
#include "platform/file_identity.h"
#include "platform/status.h"
#include "store/table_definition.h"

namespace brivane {

inline constexpr int kTableNumbers = 16;

struct TableEntry {
  std::string nombre;       // the name given to AbrirTabla, cut/padded to 5
  std::string nombre_dado;  // as given (file names use it)
  TableDefinition def;
  Slots slots;
  std::string buffer;       // one record, reused
  std::string ruta_datos;   // resolved path of the record file
  std::string ruta_indice;  // path of the index file
  int numero_archivo = 0;   // numbered file the record file is open under
  // The definition file the opening read, and its identity then (a kept
  // table is reused only while it is the same file, unchanged).
  std::string definition_path;
  std::optional<FileIdentity> definition_identity;
  // Why the opening left the table unusable because its files are damaged
  // (the file and what is wrong with it, UTF-8); empty otherwise. Using the
  // table then fails with it (record_file.h).
  std::string averia;
};

struct TableRegistry {
  std::array<TableEntry, kTableNumbers> tablas;

  // Set by the companies subsystem while a company is open.
  bool empresa_abierta = false;
  // Reopens the company table set (AbrirTablasEmpresa with the place and
  // currency file it was last opened with). Empty until the companies
  // subsystem sets it.
  std::function<Status()> reabrir_tablas_empresa;
};

}  // namespace brivane
