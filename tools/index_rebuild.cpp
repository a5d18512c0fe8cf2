/*
 * Rebuilds a record file's key index from its live records. rebuild_index loads the table's
 * definition through load_definition, finds the index file with index_path_of, and hands both to
 * the process index engine. Its three results keep a missing definition apart from a failed
 * rebuild.
 */
#include "index_rebuild.h"

#include <memory>

#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "store/index_engine.h"
#include "store/table_reader_keys.h"
#include "table_files.h"

namespace brivane::tool {

std::string index_path_of(const std::string& record_path) {
  // The last four characters are replaced, so "/d/PLANC01.BVD" gives "/d/PLANC01.BVC".
  std::string index = record_path.substr(0, record_path.size() - 4) + ".BVC";
  const std::string existing = resolve_path(index);
  if (file_size(existing)) index = existing;
  return index;
}

RebuildResult rebuild_index(const std::string& record_path, const std::string& program, std::string& message) {
  // The definition is shared because the rebuild source built from it holds a reference alongside
  // this function.
  auto def = std::make_shared<TableDefinition>();
  std::string def_path, error;
  if (!load_definition(table_of_record_file(record_path), program, *def, def_path, error)) {
    message = "skipped " + record_path + ": " + error;
    return RebuildResult::Skipped;
  }
  const std::string index = index_path_of(record_path);
  try {
    const std::int16_t status = process_index_engine().reindex_file(index, make_rebuild_source(def, record_path));
    // A nonzero engine status counts as failure and is reported by its number. On success,
    // `message` is left untouched.
    if (status != 0) {
      message = "failed " + index + ": index status " + std::to_string(status);
      return RebuildResult::Failed;
    }
  } catch (const AutomationError& e) {
    message = "failed " + index + ": " + e.description();
    return RebuildResult::Failed;
  }
  return RebuildResult::Rebuilt;
}

}  // namespace brivane::tool
