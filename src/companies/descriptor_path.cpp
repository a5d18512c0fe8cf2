/*
 * Turns a company argument into its descriptor's path. descriptor_existente adds a check that the
 * file is there and raises the company-not-found error naming the argument when it is not.
 */
#include "companies/descriptor_path.h"

#include "link/errors.h"
#include "platform/blanks.h"
#include "platform/case_fold.h"
#include "platform/file_paths.h"
#include "store/settings.h"

namespace brivane {

std::string ruta_descriptor(std::string_view empresa) {
  std::string path(empresa);
  const std::string_view t = trim_spaces(path);
  // The suffix test ignores letter case, so "emp.bvt" is kept as written. ".BVT" is appended to
  // the untrimmed text.
  if (!(t.size() >= 4 && equal_fold(t.substr(t.size() - 4), ".BVT"))) path += ".BVT";
  // A name with neither "/" nor "\" is put straight after the DATOS_DIR value, with no separator
  // inserted between them.
  if (path.find_first_of("/\\") == std::string::npos) path = LeerAjusteTexto("DATOS_DIR") + path;
  return path;
}

std::string descriptor_existente(std::string_view empresa) {
  std::string path = ruta_descriptor(empresa);
  if (!file_size(resolve_path(path))) raise_error(Err::EmpresaNoExiste, empresa);
  return path;
}

}  // namespace brivane
