// Rebuilding the key index of one record file from its live records, for
// `brivane reindex` and `brivane check --repair`.
#pragma once

#include <string>

namespace brivane::tool {

// The index file of a record file: the same name with ".BVC", as it exists
// on disk (letter case ignored), else as made from the record file's name.
std::string index_path_of(const std::string& record_path);

enum class RebuildResult { Rebuilt, Skipped, Failed };

// Rebuilds the index of `record_path` with the definition of its table
// (read from `program`, or the program folder of the settings when empty).
// Skipped (no definition) and Failed set `message` to one line saying why.
RebuildResult rebuild_index(const std::string& record_path, const std::string& program, std::string& message);

}  // namespace brivane::tool
