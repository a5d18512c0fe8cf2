// The shell's special folders, mapped to the folders of this platform.
//
// | id | folder                    | here                                         |
// |----|---------------------------|----------------------------------------------|
// |  0 | desktop                   | $HOME/Desktop                                |
// | 26 | roaming application data  | $XDG_DATA_HOME (there is no roaming profile) |
// | 28 | local application data    | $XDG_DATA_HOME                               |
// | 35 | common application data   | first writable folder of $XDG_DATA_DIRS      |
// | 38 | program files             | /opt                                         |
//
// $XDG_DATA_HOME defaults to $HOME/.local/share and $XDG_DATA_DIRS to
// /usr/local/share:/usr/share; relative entries are ignored, as the XDG
// rules ask. $HOME falls back to the user's entry in the password database.
// The environment is read at every call. Results carry no trailing "/".
//
// special_folder() answers NotFound when the folder has no value (an
// unknown id, no writable common folder, no home) — the caller then tries
// its fallback id — and a path otherwise (which need not exist yet).
#pragma once

#include <string>

namespace brivane {

enum class SpecialFolderId : int {
  Desktop = 0,
  RoamingAppData = 26,
  LocalAppData = 28,
  CommonAppData = 35,
  ProgramFiles = 38,
};

struct SpecialFolderAnswer {
  bool found = false;
  std::string path;
};

SpecialFolderAnswer special_folder(int id);

// $XDG_CONFIG_HOME, or $HOME/.config; empty when neither gives an absolute
// path.
std::string config_home();

// $XDG_DATA_HOME, or $HOME/.local/share; empty likewise.
std::string data_home();

}  // namespace brivane
