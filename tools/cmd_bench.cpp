// brivane bench NAME [benchmark flags]: runs the benchmark program NAME_bench
// built beside the tool (build/.../bench/NAME_bench).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"

namespace brivane::tool {

// The benchmark programs are looked for in a "bench" folder beside the tool's own folder: for a
// tool at /x/build/bin/brivane that is /x/build/bench, and NAME "index" runs
// /x/build/bench/index_bench.
int cmd_bench(int argc, char** argv) {
  const char* usage =
      "usage: brivane bench NAME [--benchmark_... flags]\n\n"
      "Runs the benchmark NAME (index, strbuilder, records, ...) built beside this tool,\n"
      "passing the remaining flags to it. `brivane bench list` lists them.\n\n"
      "The benchmarks that set our stores beside SQLite (index, reader, chart, post,\n"
      "entries, extract) time each workload in rounds, ours then SQLite in each, and\n"
      "show the medians and the ratio of each round. NAME_BENCH_ROUNDS=n\n"
      "(INDEX_BENCH_ROUNDS, READER_BENCH_ROUNDS, CHART_BENCH_ROUNDS, POST_BENCH_ROUNDS,\n"
      "ENTRIES_BENCH_ROUNDS, EXTRACT_BENCH_ROUNDS), or BENCH_ROUNDS=n for all of them,\n"
      "sets the number of rounds (default 3).\n\n"
      "web: the web link's round trip of a small request against a bare libcurl POST\n"
      "to the same local service, and the decoding of a 100,000-account chart reply\n"
      "against SQLite loading the same rows; rounds as above (WEB_BENCH_ROUNDS).\n\n"
      "extract: LeerExtracto of one account of 100 lines and BuscarDescripcion over a\n"
      "journal of 1,000,000 lines (EXTRACT_BENCH_LINES=n for fewer) against SQLite.\n\n"
      "serve: 8 client processes posting sales with VAT into 4 companies through a\n"
      "spawned `brivane serve --workers 4` on 127.0.0.1, against the same entries\n"
      "posted by one local process; entries per second, their ratio and the p50/p99\n"
      "time of one entry (--entries N, default 400; --workers W; --clients C).\n";
  if (wants_help(argc, argv, usage)) return 0;
  if (argc < 2) return usage_error("bench", "missing benchmark name");
  std::error_code ec;
  // The running binary's path comes from the /proc/self/exe link; on failure ec is set and self
  // stays empty, so dir falls back to the relative path "bench".
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path dir = self.parent_path().parent_path() / "bench";
  std::string name = argv[1];
  if (name == "list") {
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string f = e.path().filename().string();
      // Only file names ending in "_bench" with something before the suffix are listed, printed
      // without it: "records_bench" prints "records". A folder that cannot be read lists nothing
      // and still exits 0.
      if (f.size() > 6 && f.ends_with("_bench")) std::puts(f.substr(0, f.size() - 6).c_str());
    }
    return 0;
  }
  std::filesystem::path prog = dir / (name + "_bench");
  if (!std::filesystem::exists(prog, ec)) {
    std::fprintf(stderr, "brivane bench: no benchmark '%s' (looked for %s)\n", name.c_str(),
                 prog.c_str());
    return 1;
  }
  // execv takes a null-terminated argument array: the program path as its argv[0], then every
  // argument after NAME unchanged.
  std::vector<char*> args;
  std::string p = prog.string();
  args.push_back(p.data());
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(p.c_str(), args.data());
  // execv returns only when it failed; on success the benchmark replaces this process and its exit
  // status becomes the tool's.
  std::perror("brivane bench");
  return 1;
}

}  // namespace brivane::tool
