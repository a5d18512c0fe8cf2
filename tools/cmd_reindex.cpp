// brivane reindex COMPANY_FOLDER_OR_FILE: rebuilds key indexes from their
// record files.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "platform/message_log.h"
#include "store/index_engine.h"
#include "store/table_reader_keys.h"
#include "table_files.h"

namespace brivane::tool {
namespace {

void progress(std::size_t done, std::size_t total, const std::string& what) {
  constexpr int kWidth = 30;
  const int filled = total == 0 ? kWidth : static_cast<int>(done * kWidth / total);
  std::fprintf(stderr, "\r[%s%s] %zu/%zu %-40.40s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, total,
               what.c_str());
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

int cmd_reindex(int argc, char** argv) {
  const char* usage =
      "usage: brivane reindex COMPANY_FOLDER_OR_FILE [--program DIR]\n\n"
      "Rebuilds the key index (.BVC) of a record file (.BVD) from its live records, or of\n"
      "every record file of a company folder whose table has a definition. Definitions are\n"
      "read from DIR, by default the program folder of the settings (Directory).\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::string target, program;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--program") {
      if (++i >= argc) return usage_error("reindex", "--program needs a folder");
      program = argv[i];
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("reindex", ("unknown option " + a).c_str());
    } else if (target.empty()) {
      target = a;
    } else {
      return usage_error("reindex", "too many arguments");
    }
  }
  if (target.empty()) return usage_error("reindex", "missing COMPANY_FOLDER_OR_FILE");

  std::vector<std::string> files;
  const std::string resolved = resolve_path(target);
  if (folder_exists(resolved)) {
    for (const std::string& name : list_matching(resolved, "*.BVD")) files.push_back(join_path(resolved, name));
  } else if (file_size(resolved)) {
    files.push_back(resolved);
  } else {
    std::fprintf(stderr, "brivane reindex: %s is neither a folder nor a record file\n", target.c_str());
    return 1;
  }

  set_message_echo(false);
  int failures = 0, done_count = 0;
  std::vector<std::string> report;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const std::string table = table_of_record_file(path);
    progress(i, files.size(), table);
    auto def = std::make_shared<TableDefinition>();
    std::string def_path, error;
    if (!load_definition(table, program, *def, def_path, error)) {
      report.push_back("skipped " + path + ": " + error);
      continue;
    }
    std::string index = path.substr(0, path.size() - 4) + ".BVC";
    const std::string existing = resolve_path(index);
    if (file_size(existing)) index = existing;
    try {
      const std::int16_t status = process_index_engine().reindex_file(index, make_rebuild_source(def, path));
      if (status != 0) {
        report.push_back("failed " + index + ": index status " + std::to_string(status));
        ++failures;
      } else {
        ++done_count;
      }
    } catch (const AutomationError& e) {
      report.push_back("failed " + index + ": " + e.description());
      ++failures;
    }
  }
  progress(files.size(), files.size(), "done");
  for (const std::string& line : report) std::fprintf(stderr, "%s\n", line.c_str());
  std::printf("%d indexes rebuilt, %d failed\n", done_count, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace brivane::tool
