// Where a web folder really leads. A user's folder (users file) and a
// folder a request names (<CARPETA>) are relative to DATA_DIR; after every
// symbolic link, "." and ".." is resolved, the folder must be DATA_DIR or
// lie under it. The check is made at every use, not once when the users
// file is written: a link planted later is caught too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivane::service {

// The resolved absolute path of `folder` under `data_dir` when it exists,
// is a folder and lies inside data_dir; nothing otherwise (never says why:
// the answer goes to a client, and a path outside DATA_DIR must not).
// `data_dir_real` is data_dir already resolved (disk::real_path).
std::optional<std::string> folder_inside(const std::string& data_dir_real, std::string_view folder);

}  // namespace brivane::service
