// Creating a company locally: the new descriptor from the creation
// switches, a free company code, a free file name, the default chart.
//
// Switches are one text of parts "/" letter ":" value; letters in either
// case, blanks between parts allowed. The value is taken from the part's
// third character on, with the switch's length:
//   A 2 "AÑO" (default: the current year's two last digits)
//   N 5 "NIVEL" ("12340")      X 4 "AUX" ("0010")
//   M 1 "ARCHIVOMONEDABASE" as a number (1)
//   P 2 "APERTURA" ("01")      I 1 "IVAIGIC" (not written)
//   Z 2 plan choice: n 0 or 1 -> 0, 4..6 -> 2, else 1; the one character
//       at position 86 and the chart "PLANC0p" copied (no chart without Z)
// C marks a creation request and takes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivane {

struct CreationSwitches {
  std::string anio;
  std::string nivel = "12340";
  std::string aux = "0010";
  std::string moneda_base = "1";
  std::string apertura = "01";
  std::optional<std::string> iva_igic;
  std::optional<int> plan;  // p: 0, 1 or 2
};

CreationSwitches parse_creation_switches(std::string_view text);

// The fixed record of a new descriptor (765 bytes, as stored).
std::string template_record(const CreationSwitches& sw, std::string_view code);

// A two-digit code that no file of `folder` uses ("?????" + code + ".*")
// and that no descriptor of the folder carries in its "COMUN" field.
// Raises 50012 for an empty folder and 50011 when all 99 are in use.
std::string buscar_codigo_libre(std::string_view folder);

// `path` when no file has that name; otherwise the first free
// base + "~" + k + ".BVt" (base: path before its last ".BVT").
std::string nombre_libre(std::string_view path);

// Writes a new descriptor for company `name` (".BVT" appended unless it is
// there; the data folder put in front when there is no folder) and returns
// its path. Copies the default chart when the Z switch was given.
std::string crear_empresa_local(std::string_view name, std::string_view switches);

// The switch text that CrearEmpresa builds from its arguments.
std::string switches_crear_empresa(std::string_view anio, std::string_view niveles,
                                   std::string_view auxiliares, std::string_view moneda_base,
                                   std::string_view mes_apertura, std::int32_t plan,
                                   std::int32_t iva_igic);

// Clear text (UTF-8) of a stored four-byte password ("" for none): a NUL
// byte gives nothing, a byte c gives c - 127 when c >= 128, else c + 127.
std::string descifrar_password(std::string_view stored);

}  // namespace brivane
