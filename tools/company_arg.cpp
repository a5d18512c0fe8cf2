/*
 * Resolves the COMPANY argument to a descriptor path and opens that company through a new link
 * object. find_descriptor only builds a path. open_company checks the file, opens it, prints every
 * failure itself and returns null, so callers only need to test the pointer.
 */
#include "company_arg.h"

#include <cstdio>

#include "automation/enlace.h"
#include "companies/descriptor.h"
#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "store/settings.h"

namespace brivane::tool {

std::string find_descriptor(const std::string& arg) {
  // A slash or backslash marks a path, which is returned unchecked.
  if (arg.find('/') != std::string::npos || arg.find('\\') != std::string::npos) return arg;
  const std::string folder = LeerAjusteTexto("DATOS_DIR");
  for (const std::string& name : list_matching(folder, "*.BVT")) {
    const std::string path = join_path(folder, name);
    // The first descriptor in the data folder whose COMUN value equals the argument wins, before
    // the argument is tried as a file name.
    if (leer_valor_config(path, "COMUN") == arg) return path;
  }
  std::string name = arg;
  // Falling back to a file name, "EMP" becomes DATA/EMP.BVT, while "EMP.BVT" is kept as it is.
  if (name.size() < 4 || name.substr(name.size() - 4) != ".BVT") name += ".BVT";
  return join_path(folder, name);
}

std::shared_ptr<Enlace> open_company(const char* command, const std::string& arg) {
  const std::string path = find_descriptor(arg);
  if (!file_size(resolve_path(path))) {
    std::fprintf(stderr, "brivane %s: no company descriptor %s\n", command, path.c_str());
    return nullptr;
  }
  try {
    std::shared_ptr<Enlace> e = create_enlace();
    e->call("AbrirEmpresa", {Variant(path), Variant("")});
    // The call returning without an exception does not prove success, so the link's own state must
    // report an open company.
    if (!e->state().company_open()) {
      std::fprintf(stderr, "brivane %s: the company %s could not be opened\n", command,
                   path.c_str());
      return nullptr;
    }
    return e;
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane %s: %s (error %u)\n", command, err.description().c_str(),
                 err.number());
    return nullptr;
  }
}

}  // namespace brivane::tool
