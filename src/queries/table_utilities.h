// The generic table utilities of the link object: any table of the
// package read by name, for clients that know the tables themselves.
//
//   Util_TextoToArray(text)   TAB- and CR-separated text as a 0-based
//       two-dimensional array (row, column): CR LF counts as one CR, every
//       CR ends a row (a final CR leaves an empty last row; LF alone splits
//       nothing), TAB splits a row into columns; columns 0..the most any
//       row has, cells a row lacks stay Empty. An empty text: one empty
//       cell (0..0, 0..0).
//   Util_LeerTablas()   per table definition ("*.bva") of the folder of the
//       "Directory" setting, in the folder's order: name (file name less
//       its extension) TAB title (the definition's, proper-cased) CR LF.
//       No setting or no definitions: an empty text.
//   Util_LeerCampos(tabla)   the field names of definition tabla + ".BVA"
//       in the program folder (or tabla a path without extension): a
//       0-based array of texts, element 0 empty, element k the 23-character
//       name of position k, blanks kept. No definition: element 0 alone.
//   Util_LeerDatos(tabla, CampoTabla, valor, FILTRO)   the records of the
//       open company's table `tabla` that pass FILTRO (or, when FILTRO is
//       blank, CampoTabla + "=" + valor), read with the table reader in
//       record order: per record the values of positions 1..FieldCount-1,
//       each followed by TAB, then CR LF.
//
// Errors (error base + 60000): "Tabla Obligatorio" for a blank tabla
// (Util_LeerCampos, Util_LeerDatos); "Empresa no Abierta" for
// Util_LeerDatos without a company. Util_LeerDatos runs no operation
// prologue and works in web mode too, on the local files of the company
// code; the reader's own errors (a filter term naming no field: 5; a table
// without a definition) reach the client unchanged, the reader closed.
// A table name holding a folder separator or "..", which would reach a
// file outside the company's folder, is refused with 75 (path/file access
// error) before anything is opened.
#pragma once

#include <string>
#include <string_view>

#include "link/link_state.h"
#include "platform/variant.h"

namespace brivane {

ArrayRef util_texto_to_array(std::string_view texto);
std::string util_leer_tablas();
ArrayRef util_leer_campos(std::string_view tabla);
std::string util_leer_datos(const LinkState& s, std::string_view tabla, std::string_view campo,
                            std::string_view valor, std::string_view filtro);

}  // namespace brivane
