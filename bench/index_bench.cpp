// Index engine against SQLite on a journal-like table, side by side.
//
// Three keys as the journal has them: date + entry number (12), account +
// date (16), reference (12). Workloads, each run once per engine:
//   inserts   200,000 inserts one by one, as posting does them (SQLite: one
//             transaction per insert, synchronous=OFF, default journal)
//   searches  200,000 exact searches on key 1 at random
//   walks     2,000 walks of 100 entries along key 2 from a G search
// At the end a table prints both times and the ratio (ours / SQLite), and
// the peak memory of the process.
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

namespace {

using brivane::IndexEngine;

constexpr int kRows = 200000;
constexpr int kSearches = 200000;
constexpr int kWalks = 2000;
constexpr int kWalkLength = 100;
constexpr std::size_t kRowBytes = 40;  // 12 + 16 + 12

struct World {
  std::string dir;
  std::string rows;  // kRows fixed rows of three keys
  std::unique_ptr<IndexEngine> engine;
  sqlite3* db = nullptr;
  bool ours_loaded = false;
  bool sqlite_loaded = false;
  std::map<std::string, double> ours, theirs;  // seconds per workload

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
    if (engine->create(2, dir + "/EXTRA01.BVC", 16, 3) != brivane::IndexStatus::Ok) std::abort();
    for (int i = 0; i < kRows; ++i) {
      const std::string_view keys[] = {key(i, 0), key(i, 1), key(i, 2)};
      if (!engine->insert(2, keys).ok()) std::abort();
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

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Insert_Ours(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) w.ours["inserts"] = seconds([&] { w.load_ours(); });
}
void BM_Insert_SQLite(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) w.theirs["inserts"] = seconds([&] { w.load_sqlite(); });
}

void BM_Search_Ours(benchmark::State& state) {
  World& w = world();
  if (!w.ours_loaded) w.load_ours();
  for (auto _ : state) {
    std::mt19937 rng(99);
    std::int64_t found = 0;
    w.ours["searches"] = seconds([&] {
      for (int i = 0; i < kSearches; ++i) {
        found += w.engine->seek({.table = 2, .key = 1}, w.key(static_cast<int>(rng() % kRows), 0)).ok();
      }
    });
    if (found != kSearches) state.SkipWithError("search missed");
  }
}
void BM_Search_SQLite(benchmark::State& state) {
  World& w = world();
  if (!w.sqlite_loaded) w.load_sqlite();
  for (auto _ : state) {
    std::mt19937 rng(99);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(w.db, "SELECT id FROM journal WHERE k1=?1 LIMIT 1", -1, &q, nullptr);
    std::int64_t found = 0;
    w.theirs["searches"] = seconds([&] {
      for (int i = 0; i < kSearches; ++i) {
        auto v = w.key(static_cast<int>(rng() % kRows), 0);
        sqlite3_bind_text(q, 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        found += sqlite3_step(q) == SQLITE_ROW;
        sqlite3_reset(q);
      }
    });
    sqlite3_finalize(q);
    if (found != kSearches) state.SkipWithError("search missed");
  }
}

void BM_Walk_Ours(benchmark::State& state) {
  World& w = world();
  if (!w.ours_loaded) w.load_ours();
  for (auto _ : state) {
    std::mt19937 rng(7);
    std::int64_t steps = 0;
    w.ours["walks"] = seconds([&] {
      for (int i = 0; i < kWalks; ++i) {
        brivane::IndexResult r =
            w.engine->seek_at_least({.table = 2, .key = 2}, w.key(static_cast<int>(rng() % kRows), 1).substr(0, 10));
        for (int n = 1; n < kWalkLength && (r.ok() || r.status == brivane::IndexStatus::NotFoundHigher); ++n) {
          ++steps;
          r = w.engine->next(2);
        }
      }
    });
    state.counters["steps"] = static_cast<double>(steps);
  }
}
void BM_Walk_SQLite(benchmark::State& state) {
  World& w = world();
  if (!w.sqlite_loaded) w.load_sqlite();
  for (auto _ : state) {
    std::mt19937 rng(7);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(w.db, "SELECT id FROM journal WHERE k2>=?1 ORDER BY k2, id LIMIT 100", -1, &q,
                       nullptr);
    std::int64_t steps = 0;
    w.theirs["walks"] = seconds([&] {
      for (int i = 0; i < kWalks; ++i) {
        auto v = w.key(static_cast<int>(rng() % kRows), 1).substr(0, 10);
        sqlite3_bind_text(q, 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        while (sqlite3_step(q) == SQLITE_ROW) ++steps;
        sqlite3_reset(q);
      }
    });
    sqlite3_finalize(q);
    state.counters["steps"] = static_cast<double>(steps);
  }
}

BENCHMARK(BM_Insert_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Insert_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Walk_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Walk_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  benchmark::RunSpecifiedBenchmarks();
  World& w = world();
  std::printf("\n%-34s %12s %12s %8s\n", "workload", "ours (ms)", "sqlite (ms)", "ratio");
  const char* names[] = {"inserts", "searches", "walks"};
  const char* labels[] = {"inserts (200,000, one by one)", "exact searches (200,000)",
                          "walks (2,000 x 100 along key 2)"};
  for (int i = 0; i < 3; ++i) {
    if (!w.ours.count(names[i]) || !w.theirs.count(names[i])) continue;
    const double a = w.ours[names[i]] * 1e3, b = w.theirs[names[i]] * 1e3;
    std::printf("%-34s %12.1f %12.1f %8.3f\n", labels[i], a, b, a / b);
  }
  std::printf("peak memory of the run: %.1f MiB (index cache in use %.1f MiB)\n", peak_kib() / 1024.0,
              w.engine ? w.engine->cache_bytes_used() / 1048576.0 : 0.0);
  benchmark::Shutdown();
  return 0;
}
