// Index engine against SQLite on a journal-like table, side by side.
//
// Three keys as the journal has them: date + entry number (12), account +
// date (16), reference (12). Workloads:
//   inserts   200,000 inserts one by one, as posting does them (SQLite: one
//             transaction per insert, synchronous=OFF, default journal);
//             these are the loads of the two stores, timed once
//   searches  200,000 exact searches on key 1 at random
//   walks     2,000 walks of 100 entries along key 2 from a G search
// Searches and walks are timed in rounds (bench/rounds.h), ours then SQLite
// in each round; a round repeats the pass (kSearchPasses, kWalkPasses
// times) so that ours lasts a few hundred milliseconds, and reports the
// time of one pass. INDEX_BENCH_ROUNDS=n, or BENCH_ROUNDS=n for every
// benchmark, runs n rounds (default 3).
// At the end a table prints both times (the medians of the rounds) and the
// ratio (ours / SQLite), the ratio of each round, and the peak memory of
// the process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/message_log.h"
#include "store/index_engine.h"
#include "rounds.h"

namespace {

using brivane::IndexEngine;
using brivane::bench::RoundTimes;
using brivane::bench::seconds;

constexpr int kRows = 200000;
constexpr int kSearches = 200000;
constexpr int kWalks = 2000;
constexpr int kWalkLength = 100;
constexpr std::size_t kRowBytes = 40;  // 12 + 16 + 12
// Passes of a round: one search pass of ours takes about 130 ms, one walk
// pass 10 to 13 ms.
constexpr int kSearchPasses = 3;
constexpr int kWalkPasses = 40;

struct World {
  std::string dir;
  std::string rows;  // kRows fixed rows of three keys
  std::unique_ptr<IndexEngine> engine;
  sqlite3* db = nullptr;
  bool ours_loaded = false;
  bool sqlite_loaded = false;
  RoundTimes ours, theirs;  // seconds of a pass, per workload, one per round

  World() {
    char tmpl[] = "/tmp/index_bench_XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::mt19937 rng(2024);
    rows.reserve(kRows * kRowBytes);
    char buf[64];
    for (int i = 0; i < kRows; ++i) {
      const int entry = i / 4 + 1;
      const int day = entry / 500;
      char date[8];
      std::snprintf(date, sizeof date, "B%01d%02d%02d", 4 + day / 360 % 6, day / 30 % 12 + 1, day % 30 + 1);
      std::snprintf(buf, sizeof buf, "%s%06d", date, entry);
      rows.append(buf, 12);
      std::snprintf(buf, sizeof buf, "43%08u%s", static_cast<unsigned>(rng() % 2000), date);
      rows.append(buf, 16);
      std::snprintf(buf, sizeof buf, "F%05u-%05u", static_cast<unsigned>(rng() % 100000),
                    static_cast<unsigned>(rng() % 100000));
      rows.append(buf, 12);
    }
  }
  ~World() {
    engine.reset();
    if (db) sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  std::string_view key(int row, int k) const {
    static constexpr std::size_t off[] = {0, 12, 28}, len[] = {12, 16, 12};
    return std::string_view(rows).substr(row * kRowBytes + off[k], len[k]);
  }

  void load_ours() {
    brivane::set_message_echo(false);
    engine = std::make_unique<IndexEngine>();
    if (engine->create(brivane::TableNo{2}, dir + "/EXTRA01.BVC", 16, 3) != brivane::IndexStatus::Ok) std::abort();
    for (int i = 0; i < kRows; ++i) {
      const std::string_view keys[] = {key(i, 0), key(i, 1), key(i, 2)};
      if (!engine->insert(brivane::TableNo{2}, keys).ok()) std::abort();
    }
    ours_loaded = true;
  }

  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  void load_sqlite() {
    if (sqlite3_open((dir + "/journal.db").c_str(), &db) != SQLITE_OK) std::abort();
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE journal(id INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT, k3 TEXT)");
    exec("CREATE INDEX j1 ON journal(k1)");
    exec("CREATE INDEX j2 ON journal(k2)");
    exec("CREATE INDEX j3 ON journal(k3)");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO journal(k1,k2,k3) VALUES(?1,?2,?3)", -1, &ins, nullptr);
    for (int i = 0; i < kRows; ++i) {
      for (int k = 0; k < 3; ++k) {
        auto v = key(i, k);
        sqlite3_bind_text(ins, k + 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      }
      if (sqlite3_step(ins) != SQLITE_DONE) std::abort();  // autocommit: one transaction each
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite_loaded = true;
  }
};

World& world() {
  static World w;
  return w;
}

void BM_Insert_Ours(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) w.ours["inserts"].push_back(seconds([&] { w.load_ours(); }));
}
void BM_Insert_SQLite(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) w.theirs["inserts"].push_back(seconds([&] { w.load_sqlite(); }));
}

void BM_Search_Ours(benchmark::State& state) {
  World& w = world();
  if (!w.ours_loaded) w.load_ours();
  for (auto _ : state) {
    std::int64_t found = 0;
    const double s = seconds([&] {
      for (int pass = 0; pass < kSearchPasses; ++pass) {
        std::mt19937 rng(99);
        for (int i = 0; i < kSearches; ++i) {
          found += w.engine->seek({.table = brivane::TableNo{2}, .key = brivane::KeyNo{1}}, w.key(static_cast<int>(rng() % kRows), 0)).ok();
        }
      }
    });
    w.ours["searches"].push_back(s / kSearchPasses);
    state.counters["per_pass_ms"] = s / kSearchPasses * 1e3;
    if (found != std::int64_t{kSearches} * kSearchPasses) state.SkipWithError("search missed");
  }
}
void BM_Search_SQLite(benchmark::State& state) {
  World& w = world();
  if (!w.sqlite_loaded) w.load_sqlite();
  for (auto _ : state) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(w.db, "SELECT id FROM journal WHERE k1=?1 LIMIT 1", -1, &q, nullptr);
    std::int64_t found = 0;
    const double s = seconds([&] {
      for (int pass = 0; pass < kSearchPasses; ++pass) {
        std::mt19937 rng(99);
        for (int i = 0; i < kSearches; ++i) {
          auto v = w.key(static_cast<int>(rng() % kRows), 0);
          sqlite3_bind_text(q, 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
          found += sqlite3_step(q) == SQLITE_ROW;
          sqlite3_reset(q);
        }
      }
    });
    sqlite3_finalize(q);
    w.theirs["searches"].push_back(s / kSearchPasses);
    state.counters["per_pass_ms"] = s / kSearchPasses * 1e3;
    if (found != std::int64_t{kSearches} * kSearchPasses) state.SkipWithError("search missed");
  }
}

void BM_Walk_Ours(benchmark::State& state) {
  World& w = world();
  if (!w.ours_loaded) w.load_ours();
  for (auto _ : state) {
    std::int64_t steps = 0;
    const double s = seconds([&] {
      for (int pass = 0; pass < kWalkPasses; ++pass) {
        std::mt19937 rng(7);
        for (int i = 0; i < kWalks; ++i) {
          brivane::IndexResult r = w.engine->seek_at_least({.table = brivane::TableNo{2}, .key = brivane::KeyNo{2}},
                                                           w.key(static_cast<int>(rng() % kRows), 1).substr(0, 10));
          for (int n = 1; n < kWalkLength && (r.ok() || r.status == brivane::IndexStatus::NotFoundHigher); ++n) {
            ++steps;
            r = w.engine->next(brivane::TableNo{2});
          }
        }
      }
    });
    w.ours["walks"].push_back(s / kWalkPasses);
    state.counters["per_pass_ms"] = s / kWalkPasses * 1e3;
    state.counters["steps"] = static_cast<double>(steps / kWalkPasses);
  }
}
void BM_Walk_SQLite(benchmark::State& state) {
  World& w = world();
  if (!w.sqlite_loaded) w.load_sqlite();
  for (auto _ : state) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(w.db, "SELECT id FROM journal WHERE k2>=?1 ORDER BY k2, id LIMIT 100", -1, &q,
                       nullptr);
    std::int64_t steps = 0;
    const double s = seconds([&] {
      for (int pass = 0; pass < kWalkPasses; ++pass) {
        std::mt19937 rng(7);
        for (int i = 0; i < kWalks; ++i) {
          auto v = w.key(static_cast<int>(rng() % kRows), 1).substr(0, 10);
          sqlite3_bind_text(q, 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
          while (sqlite3_step(q) == SQLITE_ROW) ++steps;
          sqlite3_reset(q);
        }
      }
    });
    sqlite3_finalize(q);
    w.theirs["walks"].push_back(s / kWalkPasses);
    state.counters["per_pass_ms"] = s / kWalkPasses * 1e3;
    state.counters["steps"] = static_cast<double>(steps / kWalkPasses);
  }
}

// The loads are timed once; searches and walks in rounds, ours then SQLite
// in each.
BENCHMARK(BM_Insert_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Insert_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void register_rounds(int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    brivane::bench::register_round("BM_Search_Ours", round, BM_Search_Ours);
    brivane::bench::register_round("BM_Search_SQLite", round, BM_Search_SQLite);
  }
  for (int round = 1; round <= rounds; ++round) {
    brivane::bench::register_round("BM_Walk_Ours", round, BM_Walk_Ours);
    brivane::bench::register_round("BM_Walk_SQLite", round, BM_Walk_SQLite);
  }
}

long peak_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int rounds = brivane::bench::rounds_from_env("INDEX_BENCH_ROUNDS");
  register_rounds(rounds);
  std::fprintf(stderr, "loading %d keys into each store, then %d rounds of searches and walks...\n", kRows,
               rounds);
  benchmark::RunSpecifiedBenchmarks();
  World& w = world();
  std::printf("\n%-34s %12s %12s %8s\n", "workload (median of the rounds)", "ours (ms)", "sqlite (ms)",
              "ratio");
  const char* names[] = {"inserts", "searches", "walks"};
  const char* labels[] = {"inserts (200,000, one by one)", "exact searches (200,000)",
                          "walks (2,000 x 100 along key 2)"};
  for (int i = 0; i < 3; ++i) {
    const double a = brivane::bench::median_of(w.ours, names[i]) * 1e3,
                 b = brivane::bench::median_of(w.theirs, names[i]) * 1e3;
    if (a <= 0 || b <= 0) continue;
    std::printf("%-34s %12.1f %12.1f %8.3f\n", labels[i], a, b, a / b);
    if (i > 0) brivane::bench::print_round_ratios(34, "  ratio of each round", w.ours, w.theirs, names[i]);
  }
  std::printf("inserts: the loads, timed once; searches and walks: ms of one pass, %d and %d passes a round\n",
              kSearchPasses, kWalkPasses);
  std::printf("peak memory of the run: %.1f MiB (index cache in use %.1f MiB)\n", peak_kib() / 1024.0,
              w.engine ? w.engine->cache_bytes_used() / 1048576.0 : 0.0);
  benchmark::Shutdown();
  return 0;
}
