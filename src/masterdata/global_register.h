// The global register of customers and suppliers: one record file shared
// by every company, global folder (global_register_folder()) +
// "Datgl00.BVD", indexed by tax identifier (field 3).
// Worked through the table reader in both modes; no company need be open.
//
// A DatosGlobalClass maps property G01..G65 to one register field each
// (global_register_fields()); every value is written and read as trimmed
// text (the amounts G46-G49 and G56-G58 are numbers in the class: they
// are written as the runtime writes a number, and a field read back is
// its leading number, 0 when blank). G66_Actualizar is not stored: it lets CrearDatosGloblales rewrite
// a registered NIF.
//
// Invariants:
// - One record per NIF written here: CrearDatosGloblales looks the NIF up
//   and adds it inside one write unit on the register's own lock
//   (kUnitLockName + "00.BVL" in the global folder; "00" is the register's
//   code and never a company's), so two processes registering one NIF at
//   once leave one record, and a stopped writer's half-written record is
//   rolled back by the next one.
#pragma once

#include <span>
#include <string>

#include "platform/collection.h"
#include "platform/dispatch.h"

namespace brivane {

// Register field of property G01 + i (i from 0 to 64).
std::span<const int> global_register_fields();

// The register's folder: the one the last company opened in the process
// named, or, before any company was opened, the setting "GLOBAL_DIR" (the
// same folder a company opening would take); and the register's path.
std::string global_register_folder();
std::string global_register_path();

// ExisteNifDatosGlobales: whether a record holds `nif` (trimmed); with a
// blank nif, whether a record has a blank NIF. Never raises.
bool existe_nif_datos_globales(const std::string& nif);

// CrearDatosGloblales: raises error base + 60000 "Nif sin contenido" or
// "Nif ya existe" (the latter without G66_Actualizar); reader failures are
// raised again as they came. True otherwise. `record` is any object with
// the DatosGlobalClass properties.
bool crear_datos_globales(DispatchObject& record);

// LeerDatosGlobales: the records of `nif` (every record when blank) into
// `out` as DatosGlobalClass objects, in the reader's order, `out` emptied
// first. True when one was added.
bool leer_datos_globales(Collection& out, const std::string& nif);

}  // namespace brivane
