/*
 * Keeps an ordered list of steps, each recorded just before the installer changes a folder, file
 * or setting. The list ends in one of two ways. roll_back walks it backwards and restores each
 * thing. keep makes the changes final and only deletes the set-aside copies. Both set done_ and
 * clear the list, so a second call does nothing and neither does the destructor.
 */
#include "store/install_undo.h"
#include "store/platform_status.h"

#include <cerrno>

#include "platform/file_moves.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/settings_store.h"

namespace brivane {
namespace {

constexpr std::string_view kAside = ".before-install";

std::string without_trailing_separator(std::string path) {
  while (path.size() > 1 && is_separator(path.back())) path.pop_back();
  return path;
}

}  // namespace

InstallUndo::~InstallUndo() {
  if (!done_) roll_back();
}

void InstallUndo::making_folder(const std::string& path) {
  // The missing folders of the path, outermost first, so that rolling
  // back (last first) removes the innermost first.
  std::vector<std::string> missing;
  // Example: for "/a/b/c/" when only "/a" exists, the separator is stripped, "/a/b/c" and then
  // "/a/b" are collected, and the loop stops at "/a". A path with no slash, or whose only slash is
  // its first character, stops after its first entry.
  for (std::string p = without_trailing_separator(normalize_separators(path)); !p.empty() && !folder_exists(p);) {
    missing.push_back(p);
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    p.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    steps_.push_back({.kind = Kind::Folder, .path = *it, .name = {}});
  }
}

Status InstallUndo::replacing(const std::string& path) {
  Step step{.kind = Kind::File, .path = path, .name = {}};
  if (file_size(resolve_path(path))) {
    if (const int err = rename_file(path, path + std::string(kAside)); err != 0) {
      return status_of(io_error(err, "set aside", path));
    }
    step.had = true;
  }
  steps_.push_back(std::move(step));
  return Status::OK();
}

void InstallUndo::setting(std::string_view key, std::string_view name) {
  Step step{.kind = Kind::Setting, .path = std::string(key), .name = std::string(name)};
  step.value = read_setting(key, name);
  step.had = step.value.has_value();
  steps_.push_back(std::move(step));
}

void InstallUndo::roll_back() {
  // Set first, so the destructor will not run the steps again. Each step's failure is ignored so
  // that the rest are still undone.
  done_ = true;
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    switch (it->kind) {
      case Kind::Folder:
        remove_folder(it->path);
        break;
      case Kind::File:
        remove_file(it->path);
        if (it->had) rename_file(it->path + std::string(kAside), it->path);
        break;
      case Kind::Setting:
        if (it->had) {
          write_setting(it->path, it->name, *it->value);
        } else {
          delete_setting(it->path, it->name);
        }
        break;
    }
  }
  steps_.clear();
}

void InstallUndo::keep() {
  done_ = true;
  for (const Step& step : steps_) {
    if (step.kind == Kind::File && step.had) remove_file(step.path + std::string(kAside));
  }
  steps_.clear();
}

}  // namespace brivane
