// Table reader against SQLite on the same journal-like rows, side by side.
//
// 1,000,000 rows of the journal table (EXTRA's layout: date, account,
// entry number, description, side, amount ...); 2,000 accounts, dates over
// 2013. SQLite holds the same rows in a table with an index on
// (cuenta, fecha). Workloads, each timed over several queries with
// different accounts (every query opens the reader, as each operation does;
// SQLite prepares its statement per query):
//   filter scan   "CUENTA=x AND Fecha>=d" read without index help (the
//                 reader told not to use its index; SQLite "NOT INDEXED"),
//                 the amount of every selected row read
//   sum scan      Sum("IMPORTE") over the same filter, no index help
//   filter index  the same filter with the index (leading term CUENTA)
// Each workload is timed in rounds (bench/rounds.h), ours then SQLite in
// each round; a round repeats the workload's queries (kScanPasses,
// kSumPasses, kIndexPasses times) so that ours lasts a few hundred
// milliseconds. READER_BENCH_ROUNDS=n, or BENCH_ROUNDS=n for every
// benchmark, runs n rounds (default 3).
// At the end a table prints both times per query (the medians of the
// rounds), the ratio (ours / SQLite) and the ratio of each round.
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
#include <utility>
#include <vector>

#include "link/store_failures.h"
#include "platform/message_log.h"
#include "rounds.h"
#include "store/index_engine.h"
#include "store/layouts.h"
#include "store/record_codec.h"
#include "store/server_state.h"
#include "store/table_reader.h"

namespace {

using namespace brivane;

constexpr int kRows = 1000000;
constexpr int kAccounts = 2000;
constexpr int kScanQueries = 10;
constexpr int kIndexQueries = 500;
// Passes over the queries in a round: ours takes about 15 ms a scan or a
// sum query and 0.6 ms an index query on a quiet machine.
constexpr int kScanPasses = 3;
constexpr int kSumPasses = 3;
constexpr int kIndexPasses = 2;
const char* const kFrom = "01/07/13";
const char* const kFromStored = "B30701";

std::string account(int i) { return std::to_string(4300000000LL + i); }

struct World {
  std::string dir;
  sqlite3* db = nullptr;
  bench::RoundTimes ours, theirs;  // seconds per query, one per round
  double ours_total = 0, theirs_total = 0;     // checksums
};

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

World& world() {
  static World* w = [] {
    auto* x = new World;
    char tmpl[] = "/tmp/brivane-reader-bench-XXXXXX";
    x->dir = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (x->dir + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (x->dir + "/data").c_str(), 1);
    set_message_echo(false);
    std::filesystem::create_directories(x->dir + "/prog");
    server_state().carpeta_programa = x->dir + "/prog/";
    const TableLayout& extra = *find_layout("EXTRA");
    std::ofstream(x->dir + "/prog/EXTRA.BVA", std::ios::binary) << definition_bytes(extra);

    TableDefinition def;
    const std::string dbytes = definition_bytes(extra);
    parse_definition(dbytes, def);
    std::mt19937 rng(42);
    Slots slots;
    prepare_slots(def, slots);
    std::string file, rec;
    file.reserve(static_cast<std::size_t>(kRows) * def.record_length);

    check(sqlite3_open((x->dir + "/journal.db").c_str(), &x->db), x->db, "open");
    check(sqlite3_exec(x->db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                       "CREATE TABLE journal(fecha TEXT, cuenta TEXT, asiento TEXT, descripcion TEXT,"
                       " tipo TEXT, importe REAL, diario TEXT, canal TEXT, referencia TEXT);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          x->db, "create");
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(x->db, "INSERT INTO journal VALUES(?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr), x->db,
          "prepare");
    char buf[64];
    for (int i = 0; i < kRows; ++i) {
      const int month = 1 + static_cast<int>(rng() % 12), day = 1 + static_cast<int>(rng() % 28);
      std::snprintf(buf, sizeof buf, "B3%02d%02d", month, day);
      const std::string fecha = buf;
      const std::string cuenta = account(static_cast<int>(rng() % kAccounts));
      std::snprintf(buf, sizeof buf, "%06d", i / 4);
      const std::string asiento = buf;
      const std::string desc = "Factura " + std::to_string(i);
      const double importe = static_cast<double>(rng() % 100000) / 100.0;
      auto lay = [](std::string& slot, const std::string& v) {
        std::fill(slot.begin(), slot.end(), ' ');
        slot.replace(0, std::min(v.size(), slot.size()), v.substr(0, slot.size()));
      };
      lay(slots[1], fecha);
      lay(slots[2], cuenta);
      lay(slots[3], asiento);
      lay(slots[4], desc);
      lay(slots[5], i % 2 ? "1" : "2");
      slots[6] = std::to_string(importe);
      lay(slots[8], "1");
      lay(slots[14], "001");
      lay(slots[22], "REF" + std::to_string(i % 5000));
      encode_record(def, slots, rec);
      file += rec;
      sqlite3_bind_text(ins, 1, fecha.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, cuenta.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, asiento.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, desc.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 5, i % 2 ? "1" : "2", -1, SQLITE_STATIC);
      sqlite3_bind_double(ins, 6, importe);
      sqlite3_bind_text(ins, 7, "1", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 8, "001", -1, SQLITE_STATIC);
      const std::string ref = "REF" + std::to_string(i % 5000);
      sqlite3_bind_text(ins, 9, ref.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(ins), x->db, "insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(x->db, "COMMIT; CREATE INDEX by_account ON journal(cuenta, fecha); ANALYZE;", nullptr,
                       nullptr, nullptr),
          x->db, "index");
    std::ofstream(x->dir + "/EXTRA01.BVD", std::ios::binary) << file;
    // The reader's first write-side use builds the index from the records.
    TableReader t;
    raise_if_failed(t.Open(x->dir + "/EXTRA01.BVD"));
    raise_if_failed(t.Seek("x", 1));
    return x;
  }();
  return *w;
}

std::string filter_for(int q) { return "CUENTA=" + account(q * 37 % kAccounts) + " AND Fecha>=" + kFrom; }

double ours_walk(World& w, int q, bool use_index) {
  TableReader t;
  raise_if_failed(t.Open(w.dir + "/EXTRA01.BVD"));
  t.set_use_indexes(use_index);
  raise_if_failed(t.SetFilter(filter_for(q)));
  raise_if_failed(t.MoveFirst());
  double total = 0;
  for (; !value_or_raise(t.AtEnd()); raise_if_failed(t.MoveNext())) total += value_or_raise(t.GetField(6)).to_double();
  raise_if_failed(t.Close());
  return total;
}

double ours_sum(World& w, int q) {
  TableReader t;
  raise_if_failed(t.Open(w.dir + "/EXTRA01.BVD"));
  t.set_use_indexes(false);
  raise_if_failed(t.SetFilter(filter_for(q)));
  const double s = value_or_raise(t.Sum("IMPORTE"));
  raise_if_failed(t.Close());
  return s;
}

double sqlite_query(World& w, int q, const char* sql) {
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(w.db, sql, -1, &st, nullptr), w.db, "prepare");
  const std::string a = account(q * 37 % kAccounts);
  sqlite3_bind_text(st, 1, a.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, kFromStored, -1, SQLITE_STATIC);
  double total = 0;
  while (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_double(st, 0);
  sqlite3_finalize(st);
  return total;
}

// Times `passes` passes over the queries; the checksum is of one pass.
template <class F>
void timed(benchmark::State& state, bench::RoundTimes& into, const char* name, int queries, int passes,
           F&& f) {
  World& w = world();
  for (auto _ : state) {
    double check_total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
      for (int q = 0; q < queries; ++q) check_total += f(w, q);
    }
    const double s = bench::seconds_since(t0);
    const int n = queries * passes;
    into[name].push_back(s / n);
    benchmark::DoNotOptimize(check_total);
    state.counters["per_query_ms"] = s / n * 1e3;
    state.counters["checksum"] = check_total / passes;
  }
}

void BM_FilterScan_Ours(benchmark::State& s) {
  timed(s, world().ours, "scan", kScanQueries, kScanPasses, [](World& w, int q) { return ours_walk(w, q, false); });
}
void BM_FilterScan_SQLite(benchmark::State& s) {
  timed(s, world().theirs, "scan", kScanQueries, kScanPasses, [](World& w, int q) {
    return sqlite_query(w, q, "SELECT importe FROM journal NOT INDEXED WHERE cuenta=?1 AND fecha>=?2");
  });
}
void BM_SumScan_Ours(benchmark::State& s) {
  timed(s, world().ours, "sum", kScanQueries, kSumPasses, [](World& w, int q) { return ours_sum(w, q); });
}
void BM_SumScan_SQLite(benchmark::State& s) {
  timed(s, world().theirs, "sum", kScanQueries, kSumPasses, [](World& w, int q) {
    return sqlite_query(w, q, "SELECT SUM(importe) FROM journal NOT INDEXED WHERE cuenta=?1 AND fecha>=?2");
  });
}
void BM_FilterIndex_Ours(benchmark::State& s) {
  timed(s, world().ours, "index", kIndexQueries, kIndexPasses, [](World& w, int q) { return ours_walk(w, q, true); });
}
void BM_FilterIndex_SQLite(benchmark::State& s) {
  timed(s, world().theirs, "index", kIndexQueries, kIndexPasses, [](World& w, int q) {
    return sqlite_query(w, q, "SELECT importe FROM journal WHERE cuenta=?1 AND fecha>=?2");
  });
}

// Each workload in its rounds, ours then SQLite in each.
void register_rounds(int rounds) {
  using Fn = void (*)(benchmark::State&);
  const std::pair<Fn, Fn> workloads[] = {{BM_FilterScan_Ours, BM_FilterScan_SQLite},
                                         {BM_SumScan_Ours, BM_SumScan_SQLite},
                                         {BM_FilterIndex_Ours, BM_FilterIndex_SQLite}};
  const char* names[] = {"BM_FilterScan", "BM_SumScan", "BM_FilterIndex"};
  for (std::size_t i = 0; i < 3; ++i) {
    for (int round = 1; round <= rounds; ++round) {
      bench::register_round(std::string(names[i]) + "_Ours", round, workloads[i].first);
      bench::register_round(std::string(names[i]) + "_SQLite", round, workloads[i].second);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int rounds = bench::rounds_from_env("READER_BENCH_ROUNDS");
  register_rounds(rounds);
  std::fprintf(stderr, "building %d rows in both stores...\n", kRows);
  World& w = world();
  std::fprintf(stderr, "%d rounds of each workload...\n", rounds);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-46s %12s %12s %8s\n", "workload (per query, median of the rounds)", "ours (ms)",
              "sqlite (ms)", "ratio");
  const char* names[] = {"scan", "sum", "index"};
  const char* labels[] = {"filter CUENTA=x AND Fecha>=d, no index", "Sum(IMPORTE) over that filter, no index",
                          "filter CUENTA=x AND Fecha>=d, with index"};
  for (int i = 0; i < 3; ++i) {
    const double a = bench::median_of(w.ours, names[i]) * 1e3, b = bench::median_of(w.theirs, names[i]) * 1e3;
    if (a <= 0 || b <= 0) continue;
    std::printf("%-46s %12.3f %12.3f %8.3f\n", labels[i], a, b, a / b);
    bench::print_round_ratios(46, "  ratio of each round", w.ours, w.theirs, names[i]);
  }
  std::printf("passes over the queries a round: %d no index, %d sum, %d with index\n", kScanPasses, kSumPasses,
              kIndexPasses);
  sqlite3_close(w.db);
  process_index_engine().release_all();
  std::error_code ec;
  std::filesystem::remove_all(w.dir, ec);
  benchmark::Shutdown();
  return 0;
}
