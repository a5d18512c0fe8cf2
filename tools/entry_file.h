// Entries to post, read from a JSON or CSV file (brivane post).
//
// JSON: an array of entries; each entry an object with
//   "Fecha"  the entry's date (any form the link object's Fecha takes),
//   "Número" (or "Numero", "Number") optional: the entry number; left out
//            or empty, the company's next number is drawn,
//   "Apuntes", "IVA", "Cartera", "Analitica": arrays of lines, each an
//            object whose keys are the parameter names of AñadirApunte,
//            AñadirIVA, AñadirCartera and AñadirAnalitica ("Cuenta",
//            "Descripción", "TIPO", "Importe" ...; letter case ignored).
// CSV: a header line, then one line per entry line. The columns "Entrada"
// (a key: consecutive lines with the same key are one entry), "Clase"
// (A entry line, I VAT line, C portfolio item, N analytic line), "Fecha"
// and "Número" (read from an entry's first line), and any parameter names
// of the four add operations; a line uses the columns its class has and
// leaves the others empty. Fields may be quoted ("..." with "" inside).
//
// Reading checks the shape only (unknown keys and classes, missing dates);
// the values are converted and checked by the link object when posted.
// Problems raise std::runtime_error naming the line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/variant.h"

namespace brivane::tool {

struct FileLine {
  std::string member;  // "AñadirApunte", "AñadirIVA", "AñadirCartera", "AñadirAnalitica"
  std::vector<std::pair<std::string, Variant>> values;  // parameter name -> value
};

struct FileEntry {
  int line = 0;  // line of the file where the entry begins (from 1)
  std::string fecha;
  std::string numero;
  std::vector<FileLine> lines;
};

// Reads `path` as JSON when its name ends in ".json" (any case) or its
// first non-blank character is "[", else as CSV.
std::vector<FileEntry> read_entry_file(const std::string& path);

std::vector<FileEntry> parse_json_entries(const std::string& text);
std::vector<FileEntry> parse_csv_entries(const std::string& text);

}  // namespace brivane::tool
