/*
 * Serves the generic table utilities. It turns TAB/CR text into a two-dimensional variant array
 * and lists the definitions of the configured folder with their titles. It also lists a
 * definition's field names, converted from Windows-1252 to UTF-8. Finally, it dumps the records of
 * an open company's table that pass a filter, reading them through a TableReader that is closed on
 * every path.
 */
#include "queries/table_utilities.h"

#include <algorithm>
#include <vector>

#include "link/errors.h"
#include "link/store_failures.h"
#include "link/str_builder.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/settings.h"
#include "store/table_reader.h"
#include "web/text_table.h"

namespace brivane {
namespace {

// Copies the text and drops the LF of each CR LF pair. For example, "a\r\nb" becomes "a\rb", and a
// lone LF is kept as data.
std::string replace_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// A table name that stays inside the company's folder.
void require_plain_table_name(std::string_view tabla) {
  if (tabla.find_first_of("/\\") != std::string_view::npos || tabla.find("..") != std::string_view::npos ||
      tabla.find('\0') != std::string_view::npos) {
    raise_platform(PlatformError::PathFileAccess, "table name \"" + std::string(tabla) + "\"");
  }
}

}  // namespace

ArrayRef util_texto_to_array(std::string_view texto) {
  // With no text, the array is one cell in each dimension, left empty.
  if (texto.empty()) return VariantArray::two({0, 1}, {0, 1});
  const std::string text = replace_crlf(texto);
  std::vector<std::vector<std::string_view>> rows;
  // Starting at 1 keeps at least one column even when every row is a single piece.
  std::size_t columns = 1;
  for (std::string_view row : split_pieces(text, '\r')) {
    rows.push_back(split_pieces(row, '\t'));
    columns = std::max(columns, rows.back().size());
  }
  ArrayRef out = VariantArray::two({0, static_cast<std::int32_t>(rows.size())},
                                   {0, static_cast<std::int32_t>(columns)});
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Only the pieces a row has are assigned; the cells past the end of a shorter row are left
    // untouched.
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      out->at(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)) = Variant(std::string(rows[r][c]));
    }
  }
  return out;
}

std::string util_leer_tablas() {
  const std::string folder = LeerAjusteTexto("directory");
  // A blank setting gives an empty text without listing the folder.
  if (trim_spaces(folder).empty()) return {};
  StrBuilder out;
  for (const std::string& file : list_matching(folder, "*.bva")) {
    std::string dir, name, extension;
    // Only the name part is used: the file name without its extension.
    DividirRuta(file, dir, name, extension);
    // The title of the definition listed, not of a namesake in some other
    // folder that happens to be current.
    const std::string title = TituloDefinicion(join_path(folder, file));
    out.append(name);
    out.append("\t");
    out.append(title);
    out.append("\r\n");
  }
  return out.str();
}

ArrayRef util_leer_campos(std::string_view tabla) {
  if (trim_spaces(tabla).empty()) raise_error(Err::TablaObligatorio);
  const std::vector<std::string> names = NombresCampos(tabla);
  std::vector<Variant> items;
  items.reserve(names.size() + 1);
  // Element 0 stays empty so that element k holds the name of field position k.
  items.emplace_back(std::string());
  for (const std::string& n : names) items.emplace_back(cp1252_to_utf8(n));
  return VariantArray::one(0, std::move(items));
}

std::string util_leer_datos(const LinkState& s, std::string_view tabla, std::string_view campo,
                            std::string_view valor, std::string_view filtro) {
  if (trim_spaces(tabla).empty()) raise_error(Err::TablaObligatorio);
  // The checks run in this order: blank table, then missing company, then a table name with
  // separators or "..".
  if (trim_spaces(s.codigo_empresa).empty()) raise_error(Err::EmpresaNoAbiertaUtil);
  require_plain_table_name(tabla);
  TableReader reader;
  std::string out;
  try {
    // The file is the folder, then the table, the company code and ".bvd". Table "EXTRA" with code
    // "01" opens "EXTRA01.bvd" in the company folder.
    raise_if_failed(reader.Open(s.carpeta_empresa + std::string(tabla) + s.codigo_empresa + ".bvd"));
    raise_if_failed(reader.MoveFirst());
    if (trim_spaces(filtro).empty()) {
      raise_if_failed(reader.SetFilter(std::string(campo) + "=" + std::string(valor)));
    } else {
      raise_if_failed(reader.SetFilter(filtro));
    }
    // The second MoveFirst places the reader on the first record that passes the filter just set.
    raise_if_failed(reader.MoveFirst());
    const int n = value_or_raise(reader.FieldCount());
    while (!value_or_raise(reader.AtEnd())) {
      // Position 0 is left out, and each value, the last one included, is followed by a TAB.
      for (int d = 1; d < n; ++d) {
        out += value_or_raise(reader.FieldValue(Variant(static_cast<std::int32_t>(d)))).to_text();
        out += '\t';
      }
      out += "\r\n";
      raise_if_failed(reader.MoveNext());
    }
  } catch (...) {
    raise_if_failed(reader.Close());
    throw;
  }
  raise_if_failed(reader.Close());
  return out;
}

}  // namespace brivane
