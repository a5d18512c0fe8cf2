#include "service/data_folder.h"

#include <sys/stat.h>

#include "platform/disk.h"
#include "platform/real_path.h"
#include "platform/file_paths.h"
#include "service/users_file.h"

namespace brivane::service {

std::optional<std::string> folder_inside(const std::string& data_dir_real, std::string_view folder) {
  if (data_dir_real.empty() || invalid_folder(folder)) return std::nullopt;
  // Resolved afresh: the remembered answers belong to the library's state,
  // which the request threads do not share (its calls run one at a time
  // under the service's lock, this check before it).
  const std::string wanted = resolve_path_afresh(join_path(data_dir_real, normalize_separators(folder)));
  const std::string real = disk::real_path(wanted.c_str());
  if (real.empty()) return std::nullopt;
  const bool inside = real == data_dir_real ||
                      (real.size() > data_dir_real.size() &&
                       real.compare(0, data_dir_real.size(), data_dir_real) == 0 &&
                       (data_dir_real.back() == '/' || real[data_dir_real.size()] == '/'));
  if (!inside) return std::nullopt;
  struct stat st {};
  if (disk::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return real;
}

}  // namespace brivane::service
