// The long soak (scripts/soak): soak_runner MINUTES [PROCESSES] runs the
// soak of soak.h in a temporary folder and prints the operations done per
// kind and every finding. Exit 0 when nothing was found, 1 otherwise, 2 on
// bad usage.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entries/soak.h"
#include "support/temp_root.h"

int main(int argc, char** argv) {
  using namespace brivane::testing_support;
  // Help goes to stdout with exit 0; a wrong argument count prints the same usage to stderr and
  // exits 2.
  if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr,
                 "usage: soak_runner MINUTES [PROCESSES]\n"
                 "Runs PROCESSES (default 4) worker processes on two companies for MINUTES,\n"
                 "then checks the books and the index files; prints operations and findings.\n");
    return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  char* end = nullptr;
  const double minutes = std::strtod(argv[1], &end);
  const long processes = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 4;
  // The end pointer refuses MINUTES with no digits or with trailing text, so "1.5" passes and
  // "1.5m" does not. A PROCESSES that does not start with digits reads as 0 and fails the 1..64
  // range.
  if (end == argv[1] || *end != '\0' || minutes <= 0 || minutes > 24 * 60 || processes < 1 || processes > 64) {
    std::fprintf(stderr, "soak_runner: MINUTES must be a number above 0 (at most a day), PROCESSES 1..64\n");
    return 2;
  }
  TempRoot temp("soak_runner");
  SoakOptions options;
  options.root = temp.path();
  options.processes = static_cast<int>(processes);
  // Fractions of a second are dropped: 2.5 minutes gives 150 seconds.
  options.duration = std::chrono::seconds(static_cast<long>(minutes * 60));
  // The process id gives each run a different seed, and the banner prints it.
  options.seed = static_cast<unsigned>(::getpid());
  std::printf("soak: %ld processes, %.1f minutes, seed %u\n", processes, minutes, options.seed);
  // run_soak forks the workers, so the banner is flushed first; otherwise each child could inherit
  // it in its stdio buffer and print it again.
  std::fflush(stdout);
  const SoakReport report = run_soak(options);
  std::uint64_t total = 0;
  // The map is ordered by kind name, and the sum of all kinds becomes the total row.
  for (const auto& [kind, n] : report.operations) {
    std::printf("  %-8s %10llu\n", kind.c_str(), static_cast<unsigned long long>(n));
    total += n;
  }
  std::printf("  %-8s %10llu\n", "total", static_cast<unsigned long long>(total));
  std::printf("live entries at the end: %llu; index files checked: %llu (%llu compared with their records)\n",
              static_cast<unsigned long long>(report.live_entries),
              static_cast<unsigned long long>(report.index_files),
              static_cast<unsigned long long>(report.indexes_compared));
  std::printf("findings: %zu\n", report.findings.size());
  for (const std::string& f : report.findings) std::printf("  %s\n", f.c_str());
  // Any finding makes the exit status 1.
  return report.findings.empty() ? 0 : 1;
}
