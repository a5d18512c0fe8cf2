#include "store/folders.h"
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "platform/case_fold.h"
#include "platform/file_identity.h"
#include "platform/file_paths.h"
#include "platform/message_log.h"
#include "platform/special_folders.h"
#include "store/server_state.h"
#include "store/settings.h"

namespace brivane {
namespace {

constexpr std::string_view kPackageTail = "/VKD/Quirvana/5";

std::string folder_plus_file(std::string folder, std::string_view file) {
  CrearCarpetas(folder);
  std::size_t skip = 0;
  while (skip < file.size() && is_separator(file[skip])) ++skip;
  folder += '/';
  folder += normalize_separators(file.substr(skip));
  return folder;
}

bool has_content(std::string_view path) {
  auto size = file_size(path);
  return size && *size > 0;
}

// Opens the file for reading and writing, creating an empty one, and closes
// it again: true when that works.
bool touch_for_shared_use(const std::string& path) {
  int fd = disk::open(resolve_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st {};
  bool regular = disk::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  disk::close(fd);
  return regular;
}

// Plain concatenation when the folder ends in a separator (as stored
// folders do), else with one "/" between.
std::string in_folder(std::string_view folder, std::string_view file) {
  if (folder.empty() || is_separator(folder.back())) {
    return normalize_separators(std::string(folder) + std::string(file));
  }
  return join_path(folder, file);
}

}  // namespace

std::string CarpetaEspecial(int id, int fallback_id) {
  SpecialFolderAnswer a = special_folder(id);
  if (!a.found) a = special_folder(fallback_id);
  return a.found ? a.path : std::string();
}

std::string CarpetaUsuario(std::string_view file) {
  return folder_plus_file(CarpetaEspecial(28, 26) + std::string(kPackageTail), file);
}

std::string CarpetaComun(std::string_view file) {
  return folder_plus_file(CarpetaEspecial(35, 26) + std::string(kPackageTail), file);
}

void CrearCarpetas(std::string_view path) { create_folders(path); }

std::string RutaAjuste(const CompanyPlace& company, std::string_view setting, std::string_view file,
                       std::optional<FileIdentity>* id) {
  if (id != nullptr) id->reset();
  // Step 1: a file of the company lives in the company folder. (No company
  // means no code to compare with.)
  if (company.is_open() && file.size() > 5 && file.substr(5, 2) == company.code) {
    return normalize_separators(company.folder + std::string(file));
  }

  std::string folder = LeerAjusteTexto(setting);
  if (file.empty()) return folder;

  auto default_folder = [&] {
    return fold_case(setting) == "con_dir" ? CarpetaUsuario("") + "Conceptos/"
                                           : CarpetaUsuario("");
  };

  // A file found available before is available while it is the same,
  // unchanged file (file_identity.h: a change of permissions moves its
  // change time), under the same folder setting: one stat instead of
  // opening and closing it.
  auto& verified = server_state().rutas_verificadas;
  std::string key;
  if (!folder.empty()) {
    key = fold_case(setting) + '\n' + std::string(file) + '\n' + folder;
    if (auto it = verified.find(key); it != verified.end()) {
      const std::optional<FileIdentity> now = FileIdentity::of_path(it->second.ruta);
      if (now && it->second.identidad == *now) {
        if (id != nullptr) *id = now;
        return it->second.ruta;
      }
      verified.erase(it);
    }
  }

  std::string path;
  if (folder.empty()) {
    folder = default_folder();
    GuardarAjuste(setting, folder);
    CrearCarpetas(folder);
    path = in_folder(folder, file);
    if (!has_content(path)) {
      std::string program_copy = in_folder(LeerCarpetaPrograma(), file);
      if (has_content(program_copy)) copy_file(program_copy, path);
    }
  } else {
    path = in_folder(folder, file);
  }

  if (!touch_for_shared_use(path)) {
    std::string fallback = default_folder();
    show_message("Archivo " + path + " no está disponible ... se utilizará " + fallback +
                     std::string(file),
                 MessageIcon::Exclamation);
    GuardarAjuste(setting, fallback);
    CrearCarpetas(fallback);
    return resolve_path(in_folder(fallback, file));
  }
  std::string resolved = resolve_path(path);
  if (!key.empty()) {
    if (const std::optional<FileIdentity> now = FileIdentity::of_path(resolved)) {
      verified[key] = ServerState::RutaVerificada{resolved, *now};
      if (id != nullptr) *id = now;
    }
  }
  return resolved;
}

std::string RutaConceptos(const CompanyPlace& company, std::string_view file,
                          std::optional<FileIdentity>* identidad) {
  std::optional<FileIdentity> id;
  std::string path = RutaAjuste(company, "Con_Dir", file, &id);
  if (file.empty() || (id ? id->size > 0 : has_content(path))) {
    if (identidad != nullptr) *identidad = id;
    return path;
  }
  if (identidad != nullptr) identidad->reset();  // maybe copied in below
  std::string program_copy = in_folder(LeerCarpetaPrograma(), file);
  if (has_content(program_copy)) {
    copy_file(program_copy, path);
  } else {
    std::string common_copy = CarpetaComun(file);
    if (has_content(common_copy)) copy_file(common_copy, path);
  }
  return path;
}

}  // namespace brivane
