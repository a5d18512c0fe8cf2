// What an installation changed, to be taken back when it fails.
//
// The installation lays down many files in several folders and stores
// several settings; a failure part way (a full disk, a refused write) must
// leave the machine as it was, not a program folder with half its files
// or settings that point at one. So before each change the installation
// tells this record what it is about to change:
// - a folder it is about to create (made() records those that were not
//   there: they are removed again, once empty);
// - a file it is about to write (replacing(): a file already there is
//   renamed aside, to "<name>.before-install", and renamed back; a file
//   that was not there is removed);
// - a setting it is about to store (setting(): its value before, written
//   back, or the value removed when there was none).
// roll_back() undoes them, last first, and goes on past a step that fails
// (the error that made the installation fail is the one reported);
// keep() makes them final (the files set aside are removed). An object
// destroyed without either rolls back.
#pragma once

#include "platform/status.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane {

class InstallUndo {
 public:
  InstallUndo() = default;
  ~InstallUndo();
  InstallUndo(const InstallUndo&) = delete;
  InstallUndo& operator=(const InstallUndo&) = delete;

  // Before creating the folder `path` (and its missing parents): records
  // those of them that are not there.
  void making_folder(const std::string& path);
  // Before writing the file `path`: sets a file already there aside.
  // Raises (an AutomationError) when it cannot be set aside.
  Status replacing(const std::string& path);
  // Before storing the setting `name` of key `key` (settings_store.h;
  // profile strings are under profile_key(section)).
  void setting(std::string_view key, std::string_view name);

  void roll_back();
  void keep();

 private:
  enum class Kind { Folder, File, Setting };
  struct Step {
    Kind kind;
    std::string path;                  // the folder or file; the setting's key
    std::string name;                  // the setting's name
    bool had = false;                  // a file or setting was there before
    std::optional<std::string> value;  // the setting's value before
  };
  std::vector<Step> steps_;
  bool done_ = false;
};

}  // namespace brivane
