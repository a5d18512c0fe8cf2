/*
 * Resolves both paths afresh, bypassing any remembered resolution, before renaming or removing. A
 * stale cached spelling is therefore never used for these changes.
 */
#include "platform/file_moves.h"

#include <cerrno>
#include <string>

#include "platform/disk.h"
#include "platform/file_paths.h"

namespace brivane {

int rename_file(std::string_view from, std::string_view to) {
  const std::string src = resolve_path_afresh(from);
  const std::string dst = resolve_path_afresh(to);  // about to create
  if (src.empty() || dst.empty()) return ENOENT;
  return disk::rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
}

int remove_folder(std::string_view raw) {
  // Trailing separators are trimmed after resolving, but never the last character; e.g. "a/b/"
  // becomes "a/b" and "/" stays "/".
  std::string path = resolve_path_afresh(raw);
  while (path.size() > 1 && is_separator(path.back())) path.pop_back();
  if (path.empty()) return ENOENT;
  if (disk::rmdir(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

}  // namespace brivane
