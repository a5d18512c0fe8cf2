// brivane reindex COMPANY_FOLDER_OR_FILE: rebuilds key indexes from their
// record files; with --check, checks the index files' structure instead
// and changes nothing.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "platform/message_log.h"
#include "store/index_engine.h"
#include "store/index_file.h"
#include "index_rebuild.h"
#include "table_files.h"

namespace brivane::tool {
namespace {

// The bar is 30 characters wide and filled in proportion (3 of 10 files fill 9); %-40.40s pads or
// cuts the label to exactly 40 characters so a shorter name fully overwrites a longer one on the
// same line.
void progress(std::size_t done, std::size_t total, const std::string& what) {
  constexpr int kWidth = 30;
  const int filled = total == 0 ? kWidth : static_cast<int>(done * kWidth / total);
  std::fprintf(stderr, "\r[%s%s] %zu/%zu %-40.40s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, total,
               what.c_str());
  if (done == total) std::fputc('\n', stderr);
  // The line has no newline until the end, so stderr is flushed to make each redraw appear at
  // once.
  std::fflush(stderr);
}

// The index files --check reads: every ".BVC" of a folder, in name order,
// or the one of a record file (or the index file itself).
std::vector<std::string> indexes_to_check(const std::string& resolved) {
  std::vector<std::string> out;
  if (folder_exists(resolved)) {
    for (const std::string& name : list_matching(resolved, "*.BVC")) out.push_back(join_path(resolved, name));
    // The names are sorted so the check runs in name order whatever order list_matching returns.
    std::sort(out.begin(), out.end());
  } else if (file_size(resolved)) {
    std::string index = resolved;
    const std::size_t slash = index.find_last_of('/');
    const std::string name = slash == std::string::npos ? index : index.substr(slash + 1);
    // A name that does not match *.BVC has its last four characters replaced by ".BVC", so
    // "EMP/APUNTES.BVD" checks "EMP/APUNTES.BVC", and the result goes through resolve_path.
    if (!wildcard_match("*.BVC", name)) index = resolve_path(index.substr(0, index.size() - 4) + ".BVC");
    out.push_back(index);
  }
  return out;
}

// --check: each index with "ok" or its problems; 0 when all are sound.
int check_indexes(const std::string& target, const std::string& resolved) {
  const std::vector<std::string> indexes = indexes_to_check(resolved);
  // An empty list ends with status 1 and a message naming the target as the user typed it.
  if (indexes.empty()) {
    std::fprintf(stderr, "brivane reindex: %s is neither a folder with index files nor a record or index file\n",
                 target.c_str());
    return 1;
  }
  int damaged = 0;
  for (const std::string& index : indexes) {
    // Each index is checked separately, so a damaged file does not stop the check of the ones
    // after it.
    const IntegrityReport report = integrity_check(index);
    if (report.sound()) {
      std::printf("%s: ok\n", index.c_str());
      continue;
    }
    ++damaged;
    std::printf("%s: %zu problem%s\n", index.c_str(), report.problems.size(),
                report.problems.size() == 1 ? "" : "s");
    for (const std::string& p : report.problems) std::printf("  %s\n", p.c_str());
  }
  std::printf("%zu indexes checked, %d damaged\n", indexes.size(), damaged);
  // The status is 1 when any index has at least one problem, even if all the others are sound.
  return damaged == 0 ? 0 : 1;
}

}  // namespace

// Resolves the target, then either checks index structure or rebuilds the index of each record
// file with rebuild_index, tallying rebuilt, skipped and failed files and printing the skip and
// failure messages after the progress bar.
int cmd_reindex(int argc, char** argv) {
  const char* usage =
      "usage: brivane reindex COMPANY_FOLDER_OR_FILE [--program DIR]\n"
      "       brivane reindex --check COMPANY_FOLDER_OR_FILE\n\n"
      "Rebuilds the key index (.BVC) of a record file (.BVD) from its live records, or of\n"
      "every record file of a company folder whose table has a definition. Definitions are\n"
      "read from DIR, by default the program folder of the settings (Directory).\n\n"
      "--check  checks instead of rebuilding, and changes nothing: the structure of the\n"
      "         index of the record file (or the .BVC file given), or of every .BVC file of\n"
      "         the folder (pages, key order, links, entry counts, record numbers). Prints\n"
      "         each file with \"ok\" or its problems; exit status 0 when all are sound,\n"
      "         1 otherwise. It waits for a writer that holds the file to finish.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::string target, program;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") {
      check = true;
    } else if (a == "--program") {
      // The pre-increment consumes the folder value; "--program" as the last argument has nothing
      // to consume and is rejected.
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

  const std::string resolved = resolve_path(target);
  // With --check the command only checks and returns, and any --program value is left unused.
  if (check) return check_indexes(target, resolved);

  std::vector<std::string> files;
  // In a folder every *.BVD file is rebuilt in the order list_matching returns; unlike --check
  // these names are not sorted.
  if (folder_exists(resolved)) {
    for (const std::string& name : list_matching(resolved, "*.BVD")) files.push_back(join_path(resolved, name));
  } else if (file_size(resolved)) {
    files.push_back(resolved);
  } else {
    std::fprintf(stderr, "brivane reindex: %s is neither a folder nor a record file\n", target.c_str());
    return 1;
  }

  // Message echo is turned off before any rebuild runs and is not turned back on in this command.
  set_message_echo(false);
  int failures = 0, done_count = 0;
  std::vector<std::string> report;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    // The bar shows the files finished so far (i) and the table of the file about to be rebuilt.
    progress(i, files.size(), table_of_record_file(path));
    std::string message;
    switch (rebuild_index(path, program, message)) {
      case RebuildResult::Rebuilt: ++done_count; break;
      // A skipped file has its message reported but does not count as a failure, so it does not
      // change the exit status.
      case RebuildResult::Skipped: report.push_back(message); break;
      case RebuildResult::Failed: report.push_back(message); ++failures; break;
    }
  }
  progress(files.size(), files.size(), "done");
  // Skip and failure messages are printed only after the bar is complete, so they do not break up
  // its line.
  for (const std::string& line : report) std::fprintf(stderr, "%s\n", line.c_str());
  std::printf("%d indexes rebuilt, %d failed\n", done_count, failures);
  // The status is 1 when at least one rebuild failed; skips alone still give 0.
  return failures == 0 ? 0 : 1;
}

}  // namespace brivane::tool
