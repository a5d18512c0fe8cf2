// Small path routines of the store.
//
// ExisteArchivo(path): whether the regular file at path (letter case
// ignored) can be opened for reading; a folder is not a file.
//
// DividirRuta(path, folder, name, extension): folder = path up to and
// including its last separator ("/" or "\"), as written; of the rest, name
// and extension are split at the first dot after which exactly three
// characters remain. Without such a dot, name is the whole rest and
// `extension` is left as it was (callers rely on that):
//   "/p/PLANC.BVA"  -> "/p/", "PLANC", "BVA"
//   "C:\P\NOTAS"    -> "C:\P\", "NOTAS", extension unchanged
//   "a.b.cde"       -> "", "a.b", "cde"
#pragma once

#include <string>
#include <string_view>

namespace brivane {

bool ExisteArchivo(std::string_view path);

void DividirRuta(std::string_view path, std::string& folder, std::string& name,
                 std::string& extension);

}  // namespace brivane
