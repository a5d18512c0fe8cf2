/*
 * Checks and builds the server paths used to answer a document, refusing through refuse() with
 * text that goes back to the client as it stands. check_plain_name vets single names.
 * request_folder walks the caller's folder, or an administrator's <CARPETA>, one part at a time
 * under DATA_DIR and rejects symbolic links. company_descriptor adds the .BVT file to such a
 * folder. web_folders lists the real subfolders of DATA_DIR, and without_server_paths strips
 * absolute paths from text before it is shown.
 */
#include "service/service_paths.h"

#include <sys/stat.h>

#include "platform/case_fold.h"
#include "platform/disk.h"
#include "platform/file_paths.h"
#include "service/service_errors.h"

namespace brivane::service {
namespace {

// lstat looks at the link itself rather than its target; a path that does not exist counts as no
// link.
bool is_symlink(const std::string& path) {
  struct stat st {};
  if (disk::lstat(path.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode);
}

// Adds a final '/' when it is missing; an empty text becomes "/".
std::string with_slash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

// Refuses an empty name, "." or "..", and any name with '/', '\', a control byte or DEL. Control
// bytes show as '?' in the message.
void check_plain_name(std::string_view name, std::string_view what) {
  const std::string label(what);
  if (name.empty()) refuse(label + " vacío");
  if (name == "." || name == "..") refuse(label + " no válido: " + std::string(name));
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 32 || u == 127) {
      std::string shown;
      for (const char k : name) shown += static_cast<unsigned char>(k) < 32 ? '?' : k;
      refuse(label + " no válido: " + shown);
    }
  }
}

std::string request_folder(const ServiceCall& caller, const RequestDocument& doc) {
  if (caller.data_dir.empty() || caller.data_dir.front() != '/')
    refuse("el servicio no tiene carpeta de datos");
  const std::string data = with_slash(caller.data_dir);
  std::string folder = caller.folder;
  // An empty <CARPETA>, or one equal to the caller's own folder, keeps the own folder; only type
  // "00" may name another one.
  if (doc.carpeta && !doc.carpeta->empty() && *doc.carpeta != caller.folder) {
    if (caller.user_type != "00") refuse("Carpeta no permitida: " + *doc.carpeta);
    folder = *doc.carpeta;
  }
  if (folder.empty()) return data;
  // The caller's own folder may be a path of several plain names.
  std::string path = data;
  std::size_t start = 0;
  // The "<=" also takes the part after the last '/': "a/b" checks data/a and then data/a/b and
  // returns "data/a/b/". A trailing slash leaves an empty last part, which is refused.
  while (start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string_view part = std::string_view(folder).substr(start, end - start);
    check_plain_name(part, "Carpeta");
    path += std::string(part);
    // Each part is checked as it is added, so a link anywhere along the path is refused, not only
    // at its end.
    if (is_symlink(path)) refuse("Carpeta no permitida: " + folder);
    path += '/';
    start = end + 1;
  }
  if (!folder_exists(path)) refuse("Carpeta no existe: " + folder);
  return path;
}

// Adds ".BVT" unless the name already ends with it in any case: "Acme" becomes "Acme.BVT", "x.bvt"
// stays as it is. `folder` must end with '/', as request_folder's result does.
std::string company_descriptor(const std::string& folder, std::string_view name) {
  check_plain_name(name, "Empresa");
  std::string file(name);
  if (!(file.size() >= 4 && equal_fold(std::string_view(file).substr(file.size() - 4), ".BVT")))
    file += ".BVT";
  const std::string path = folder + file;
  if (is_symlink(path) || is_symlink(resolve_path(path))) refuse("Empresa no permitida: " + std::string(name));
  return path;
}

// Keeps only entries under DATA_DIR that are folders and not symbolic links.
std::vector<std::string> web_folders(const ServiceCall& caller) {
  const std::string data = with_slash(caller.data_dir);
  std::vector<std::string> out;
  for (const std::string& name : list_matching(data, "*", true)) {
    if (folder_exists(data + name) && !is_symlink(data + name)) out.push_back(name);
  }
  return out;
}

// Removes every occurrence of DATA_DIR with its trailing slash, leaving those paths relative. Then
// each '/' at the start or after a space, quote, newline, ':' or '(' opens a path that runs to the
// next space, quote, newline, CR or ')', and only its last part is kept: "cannot open
// /var/x/f.BVT" becomes "cannot open f.BVT".
std::string without_server_paths(std::string_view text, const std::string& dir) {
  std::string out(text);
  const std::string prefix = with_slash(dir);
  // The search restarts at the same position because the erase moved the following text there.
  for (std::size_t at = out.find(prefix); !prefix.empty() && at != std::string::npos; at = out.find(prefix, at))
    out.erase(at, prefix.size());
  // Any other absolute path: only its last part.
  std::string clean;
  for (std::size_t i = 0; i < out.size();) {
    const bool starts_path = out[i] == '/' && (i == 0 || out[i - 1] == ' ' || out[i - 1] == '"' ||
                                               out[i - 1] == '\'' || out[i - 1] == '\n' ||
                                               out[i - 1] == ':' || out[i - 1] == '(');
    if (!starts_path) {
      clean += out[i++];
      continue;
    }
    std::size_t end = i;
    while (end < out.size() && out[end] != ' ' && out[end] != '"' && out[end] != '\'' &&
           out[end] != '\n' && out[end] != '\r' && out[end] != ')')
      ++end;
    const std::string_view path = std::string_view(out).substr(i, end - i);
    const std::size_t last = path.find_last_of('/');
    clean += path.substr(last + 1);
    i = end;
  }
  return clean;
}

}  // namespace brivane::service
