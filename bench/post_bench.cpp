// Posting entries against SQLite doing the same writes.
//
// 10,000 sales entries, each of three journal lines (the customer's debit,
// the income and the output VAT credits) and one VAT-book line, dated over
// the twelve months of the company's year. Customer and income subaccounts
// repeat (500 customers, 5 income accounts); the first entry that names
// one creates it, as posting does for a missing account.
//
// Ours: a fresh company of the reference installation, posted through the
// link object as a client posts: Número let with "" (a new number drawn
// from the descriptor), Fecha, AñadirApunte x3, AñadirIVA, GrabarAsiento.
//
// SQLite: the same rows in one transaction per entry, PRAGMA
// synchronous=OFF, the default rollback journal: the entry counter drawn
// from a one-row descriptor table; per journal line the account looked up
// (created when missing), the line inserted, every summary account of the
// account's level prefixes looked up (created when missing) and the
// period column of the account and of each summary account moved (one
// UPDATE per record), the company's running total and month moved in the
// descriptor; per VAT line the order number drawn from the book's last one
// of the series, the VAT type and the counterpart looked up and the line
// inserted. Tables carry the same keys as ours.
//
// POST_BENCH_SYNC=1 runs both durably: our units with "SINCRONIZAR" on
// (the journal synced before the first change, every changed file before
// the end, the end itself), SQLite with synchronous=FULL.
//
// Rounds (bench/rounds.h): POST_BENCH_ROUNDS=n, or BENCH_ROUNDS=n for every
// benchmark, runs n rounds (default 3); the table shows the medians and
// the ratio of each round.
//
// Peak memory: the same posting run for 1,000 and for 10,000 entries, each
// in a child process forked before anything else is built, so that the
// two peaks (VmHWM) are separate; the posting should not keep anything per
// entry in memory.
#include "sales_books.h"

namespace {

// POST_BENCH_ENTRIES=n posts n entries instead (profiling); a durable run
// posts 1,000 by default (every entry waits for the disk).
int entries_from_env() {
  const char* n = std::getenv("POST_BENCH_ENTRIES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : durable_run() ? 1000 : 10000;
}
const int kEntries = entries_from_env();

// ---- Runs -----------------------------------------------------------------
//
// The two stores are timed in rounds (bench/rounds.h), ours then SQLite in
// each, each run into a fresh company. The result compares the medians.

struct Results {
  std::vector<double> ours, theirs;  // seconds for each round's whole run
  std::array<int, 5> levels{};
};

Results& results() {
  static Results r;
  return r;
}

void BM_Post_Ours(benchmark::State& state) {
  Company c = make_company("ours");
  results().levels = c.levels;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kEntries; ++i) post_ours(c, i);
    const double s = seconds_since(t0);
    results().ours.push_back(s);
    state.counters["per_entry_us"] = s / kEntries * 1e6;
  }
  remove_company(c);
}

void BM_Post_SQLite(benchmark::State& state) {
  Company c = make_company("sqlite");  // the chart and VAT type it is loaded from
  auto b = make_sqlite(c.dir + "/books.db", c);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kEntries; ++i) post_sqlite(*b, c, i);
    const double s = seconds_since(t0);
    results().theirs.push_back(s);
    state.counters["per_entry_us"] = s / kEntries * 1e6;
  }
  sqlite3* db = b->db;
  b.reset();  // statements first
  sqlite3_close(db);
  remove_company(c);
}

// "VmHWM" or "VmRSS" of this process in kB.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
      return std::atol(line.c_str() + n + 1);
    }
  }
  return -1;
}

struct Peak {
  long before_kb = -1;  // resident after the company is made, before posting
  long peak_kb = -1;    // high-water mark after posting
};

// Posts `entries` entries in a child process; its resident memory before
// posting and its peak after.
Peak peak_in_child(int entries) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Company c = make_company("rss");
    Peak p;
    p.before_kb = status_kb("VmRSS");
    for (int i = 0; i < entries; ++i) post_ours(c, i);
    p.peak_kb = status_kb("VmHWM");
    remove_company(c);
    const ssize_t w = ::write(fds[1], &p, sizeof p);
    ::_exit(w == static_cast<ssize_t>(sizeof p) ? 0 : 1);
  }
  ::close(fds[1]);
  Peak p;
  if (pid > 0) {
    const ssize_t r = ::read(fds[0], &p, sizeof p);
    if (r != static_cast<ssize_t>(sizeof p)) p = Peak{};
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(fds[0]);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The memory children first: forked from a small process, each peak is
  // its own run's.
  // POST_BENCH_NO_PEAK=1 skips them (profiling the timed runs).
  std::fprintf(stderr, "peak memory: posting 1,000 and 10,000 entries in child processes...\n");
  const bool peaks = std::getenv("POST_BENCH_NO_PEAK") == nullptr;
  const Peak small = peaks ? peak_in_child(1000) : Peak{};
  const Peak large = peaks ? peak_in_child(10000) : Peak{};

  const int rounds = bench::rounds_from_env("POST_BENCH_ROUNDS");
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Post_Ours", round, BM_Post_Ours);
    bench::register_round("BM_Post_SQLite", round, BM_Post_SQLite);
  }
  std::fprintf(stderr, "posting %d entries into each store, %d rounds...\n", kEntries, rounds);
  benchmark::RunSpecifiedBenchmarks();
  const Results& r = results();
  std::printf("\naccount levels:");
  for (int l : r.levels) std::printf(" %d", l);
  std::printf("\n\n%-44s %10s %10s %7s\n", "workload (median of the rounds)", "ours", "sqlite", "ratio");
  const double ours = median(r.ours), theirs = median(r.theirs);
  if (ours > 0 && theirs > 0) {
    char what[64];
    std::snprintf(what, sizeof what, "%d entries, 3 lines + 1 VAT (s total)", kEntries);
    std::printf("%-44s %10.3f %10.3f %7.3f\n", what, ours, theirs, ours / theirs);
    std::printf("%-44s %10.1f %10.1f\n", "per entry (us)", ours / kEntries * 1e6, theirs / kEntries * 1e6);
    bench::print_round_ratios(44, "ratio of each round", r.ours, r.theirs);
  }
  std::printf("\n%-44s %12s %12s\n", "peak memory of a posting run (kB)", "1,000", "10,000");
  std::printf("%-44s %12ld %12ld\n", "resident before posting", small.before_kb, large.before_kb);
  std::printf("%-44s %12ld %12ld\n", "peak (VmHWM) after posting", small.peak_kb, large.peak_kb);
  if (durable_run()) std::printf("\ndurable run: ours with SINCRONIZAR on.\n");
  std::printf(
      "\nsqlite: one transaction per entry, synchronous=%s, rollback journal; the same rows,\n"
      "keys, counters and period totals (account and summary accounts) as the posting.\n",
      durable_run() ? "FULL" : "OFF");
  benchmark::Shutdown();
  return 0;
}
