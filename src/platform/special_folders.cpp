/*
 * Finds per-user and shared folders from the XDG environment variables, falling back to the home
 * folder and then to the password database. Every result is absolute, has no trailing slash, and
 * is empty when nothing usable is found.
 */
#include "platform/special_folders.h"
#include "platform/disk.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace brivane {
namespace {

std::string absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // An unset, empty or relative value counts as absent: "config" gives "".
  if (v == nullptr || v[0] != '/') return {};
  return v;
}

std::string without_trailing_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string home() {
  std::string h = absolute_env("HOME");
  if (!h.empty()) return without_trailing_slash(h);
  // The password entry's folder must be absolute too, like the variable's value.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr &&
                                                 pw->pw_dir[0] == '/') {
    return without_trailing_slash(pw->pw_dir);
  }
  return {};
}

std::string xdg_or_home(const char* name, std::string_view tail) {
  std::string v = absolute_env(name);
  if (!v.empty()) return without_trailing_slash(v);
  std::string h = home();
  if (h.empty()) return {};
  return h + std::string(tail);
}

std::string first_writable_data_dir() {
  const char* v = std::getenv("XDG_DATA_DIRS");
  std::string list = (v != nullptr && v[0] != '\0') ? v : "/usr/local/share:/usr/share";
  std::size_t i = 0;
  // Scanning up to i == size also looks at the entry after the last colon. Empty entries ("::" or
  // a trailing ':') and relative ones are skipped: "/a::b:/c" tries "/a", then "/c".
  while (i <= list.size()) {
    std::size_t colon = list.find(':', i);
    if (colon == std::string::npos) colon = list.size();
    std::string entry = list.substr(i, colon - i);
    struct stat st {};
    if (!entry.empty() && entry[0] == '/' && disk::stat(entry.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && disk::access(entry.c_str(), W_OK) == 0) {
      return without_trailing_slash(entry);
    }
    i = colon + 1;
  }
  return {};
}

}  // namespace

std::string config_home() { return xdg_or_home("XDG_CONFIG_HOME", "/.config"); }

std::string data_home() { return xdg_or_home("XDG_DATA_HOME", "/.local/share"); }

SpecialFolderAnswer special_folder(int id) {
  std::string p;
  // An id that matches no case leaves p empty, so the answer is not found.
  switch (static_cast<SpecialFolderId>(id)) {
    case SpecialFolderId::Desktop: {
      std::string h = home();
      if (!h.empty()) p = h + "/Desktop";
      break;
    }
    case SpecialFolderId::RoamingAppData:
    case SpecialFolderId::LocalAppData:
      p = data_home();
      break;
    case SpecialFolderId::CommonAppData:
      p = first_writable_data_dir();
      break;
    case SpecialFolderId::ProgramFiles:
      p = "/opt";
      break;
  }
  return SpecialFolderAnswer{!p.empty(), p};
}

}  // namespace brivane
