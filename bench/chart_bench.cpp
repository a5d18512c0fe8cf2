// Chart of accounts queries against SQLite on the same accounts.
//
// A company with the reference chart plus 100,000 ten-digit subaccounts
// spread over the chart's three-digit accounts, every account with fifteen
// debit and fifteen credit period totals. SQLite holds the same rows in a
// table keyed by the account code (its primary-key index). Workloads:
//   prefix  LeerPlan("4*"): every account whose code begins with 4, in code
//           order, each as a PlanClass with its thirty period figures;
//           SQLite: the same columns WHERE cuenta >= '4' AND cuenta < '5'
//           ORDER BY cuenta, each row copied into a struct
//   exact   LeerPlan(code) for 1,000 different codes; SQLite WHERE cuenta=?
// Our side is timed on the company's open tables (the query itself) and as
// the whole link-object call, which also opens the company's nine tables
// and closes them (the operation's prologue and epilogue). SQLite keeps its
// connection open and prepares each statement once; it is timed building
// the same result (one PlanClass with its thirty period objects per row,
// the same work the server does) and copying its bare rows into structs.
//
// Each workload is timed in rounds (bench/rounds.h): in every round ours,
// SQLite building the objects, SQLite's bare rows and our whole call, one
// after the other. A round of the exact workload repeats its 1,000 queries
// kExactPasses times so that ours lasts a few hundred milliseconds; the
// prefix workload's 10 queries are long enough once. CHART_BENCH_ROUNDS=n,
// or BENCH_ROUNDS=n for every benchmark, runs n rounds (default 3). The
// table shows the times per query (the medians of the rounds) and the
// ratios of each round.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "automation/enlace.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "companies/company_open.h"
#include "link/store_failures.h"
#include "platform/message_log.h"
#include "queries/chart_queries.h"
#include "plan_rows.h"
#include "rounds.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/server_state.h"

namespace {

using namespace brivane;

constexpr int kSubaccounts = 100000;
constexpr int kPrefixQueries = 10;
constexpr int kExactQueries = 1000;
// Passes over the queries in a round: ours takes about 125 ms a prefix
// query, and 0.015 ms an exact one over the first pass but 0.004 ms once
// the 1,000 codes' pages are in its cache.
constexpr int kPrefixPasses = 1;
constexpr int kExactPasses = 100;

struct World {
  std::string dir;
  std::shared_ptr<Enlace> e;
  sqlite3* db = nullptr;
  std::vector<std::string> codes;  // every subaccount code
  // Seconds per query: ours on open tables, SQLite building the same
  // objects, SQLite copying bare rows, our whole link-object call.
  // One per round each.
  bench::RoundTimes ours, theirs, rows, call;
};

using bench::check_sqlite;
using bench::PlanRow;

World& world() {
  static World* w = [] {
    auto* x = new World;
    char tmpl[] = "/tmp/brivane-chart-bench-XXXXXX";
    x->dir = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (x->dir + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (x->dir + "/data").c_str(), 1);
    set_message_echo(false);
    raise_if_failed(install_reference(x->dir + "/prog", x->dir + "/datos"));
    x->e = create_enlace();
    std::vector<Variant> args{Variant("Grande"), Variant("/C /A:13 /Z:2")};
    x->e->invoke("AbrirEmpresa", InvokeKind::Method, args);
    x->e->call("AbrirEmpresa", {args[1], Variant("")});
    LinkState& s = x->e->state();
    comprobar_empresa(s);
    abrir_tablas_empresa(s);

    check_sqlite(sqlite3_open((x->dir + "/chart.db").c_str(), &x->db), x->db, "open");
    bench::create_plan_table(x->db);
    sqlite3_stmt* ins = bench::prepare_plan_insert(x->db);

    // The chart's three-digit accounts are the parents of the subaccounts.
    std::vector<std::string> parents;
    for (const ChartAccount& a : reference_chart()) {
      if (std::string_view(a.code).size() == 3) parents.push_back(a.code);
    }
    std::mt19937 rng(7);
    const TableDefinition& def = value_or_raise(Tabla(TableNo{tabla::kPlan}))->def;
    const int debe = def.position_of(12), haber = def.position_of(13);
    auto put = [&](const std::string& code, const std::string& title, const std::string& level,
                   const std::array<double, 15>& d, const std::array<double, 15>& h) {
      TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kPlan}));
      prepare_slots(def, t.slots);
      *value_or_raise(Campo(TableNo{1}, FieldNo{1})) = code;
      *value_or_raise(Campo(TableNo{1}, FieldNo{2})) = title;
      *value_or_raise(Campo(TableNo{1}, FieldNo{3})) = level;
      for (int p = 0; p < 15; ++p) {
        *value_or_raise(Campo(TableNo{1}, FieldNo{debe + p})) = plain_number_text(d[static_cast<std::size_t>(p)]);
        *value_or_raise(Campo(TableNo{1}, FieldNo{haber + p})) = plain_number_text(h[static_cast<std::size_t>(p)]);
      }
      if (value_or_raise(AltaRegistro(TableNo{tabla::kPlan})) <= 0) std::exit(1);
      bench::insert_plan_row(x->db, ins, {.cuenta = code, .titulo = title, .nivel = level,
                                          .nif = "", .notas = "", .debe = d, .haber = h});
    };
    for (const ChartAccount& a : reference_chart()) {  // the company already has them
      bench::insert_plan_row(x->db, ins,
                             {.cuenta = a.code, .titulo = a.title,
                              .nivel = std::to_string(std::string_view(a.code).size())});
    }
    for (int i = 0; i < kSubaccounts; ++i) {
      const std::string& parent = parents[rng() % parents.size()];
      char code[16];
      std::snprintf(code, sizeof code, "%s%07d", parent.c_str(), i);
      std::array<double, 15> d{}, h{};
      for (int p = 1; p <= 12; ++p) {
        d[static_cast<std::size_t>(p)] = static_cast<double>(rng() % 100000) / 100.0;
        h[static_cast<std::size_t>(p)] = static_cast<double>(rng() % 100000) / 100.0;
      }
      put(code, "Subcuenta " + std::to_string(i), "5", d, h);
      x->codes.push_back(code);
    }
    sqlite3_finalize(ins);
    check_sqlite(sqlite3_exec(x->db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr), x->db, "commit");
    cerrar_tablas(s, false);
    return x;
  }();
  return *w;
}

// Runs the prepared statement and copies every row; returns the row count.
double sqlite_rows(sqlite3_stmt* st) {
  std::vector<PlanRow> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    rows.push_back(bench::current_plan_row(st));
  }
  sqlite3_reset(st);
  return static_cast<double>(rows.size());
}

// Passes over the queries of workload `name` in a round.
int passes_of(std::string_view name) { return name == "exact" ? kExactPasses : kPrefixPasses; }

// Times a round: the workload's passes over its queries.
template <class F>
void timed(benchmark::State& state, bench::RoundTimes& into, const char* name, int queries,
           F&& f) {
  World& w = world();
  const int passes = passes_of(name);
  f(w, 0);  // warm-up: caches and allocator as in steady use
  for (auto _ : state) {
    double rows = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
      for (int q = 0; q < queries; ++q) rows += f(w, q);
    }
    const double s = bench::seconds_since(t0);
    const int n = queries * passes;
    into[name].push_back(s / n);
    state.counters["per_query_ms"] = s / n * 1e3;
    state.counters["rows_per_query"] = rows / n;
  }
}

std::string exact_code(const World& w, int q) {
  return w.codes[static_cast<std::size_t>(q) * 7919 % w.codes.size()];
}

// The query alone, on the company's tables opened once.
template <class Query>
void on_open_tables(benchmark::State& s, const char* name, int queries, Query&& query) {
  World& w = world();
  LinkState& ls = w.e->state();
  comprobar_empresa(ls);
  abrir_tablas_empresa(ls);
  CollectionRef out = Collection::create();
  timed(s, w.ours, name, queries, [&](World& x, int q) {
    query(x, q, *out);
    return static_cast<double>(out->count());
  });
  cerrar_tablas(ls, false);
}

void BM_Prefix_Ours(benchmark::State& s) {
  on_open_tables(s, "prefix", kPrefixQueries,
                 [](World&, int, Collection& out) { leer_plan(out, "4*", "", ""); });
}
void BM_Prefix_Call(benchmark::State& s) {
  timed(s, world().call, "prefix", kPrefixQueries, [](World& w, int) {
    w.e->call("LeerPlan", {Variant("4*")});
    return w.e->get("ContadorPlan").to_double();
  });
}
void BM_Prefix_SQLite(benchmark::State& s) {
  World& w = world();
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string(bench::kPlanColumns) + "WHERE cuenta >= '4' AND cuenta < '5' ORDER BY cuenta";
  check_sqlite(sqlite3_prepare_v2(w.db, sql.c_str(), -1, &st, nullptr), w.db, "prepare");
  CollectionRef out = Collection::create();
  timed(s, w.theirs, "prefix", kPrefixQueries, [&](World&, int) { return bench::plan_objects(st, *out); });
  sqlite3_finalize(st);
}
void BM_Prefix_SQLiteRows(benchmark::State& s) {
  World& w = world();
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string(bench::kPlanColumns) + "WHERE cuenta >= '4' AND cuenta < '5' ORDER BY cuenta";
  check_sqlite(sqlite3_prepare_v2(w.db, sql.c_str(), -1, &st, nullptr), w.db, "prepare");
  timed(s, w.rows, "prefix", kPrefixQueries, [&](World&, int) { return sqlite_rows(st); });
  sqlite3_finalize(st);
}

void BM_Exact_Ours(benchmark::State& s) {
  on_open_tables(s, "exact", kExactQueries, [](World& w, int q, Collection& out) {
    leer_plan(out, exact_code(w, q), "", "");
  });
}
void BM_Exact_Call(benchmark::State& s) {
  timed(s, world().call, "exact", kExactQueries, [](World& w, int q) {
    w.e->call("LeerPlan", {Variant(exact_code(w, q))});
    return w.e->get("ContadorPlan").to_double();
  });
}
void BM_Exact_SQLite(benchmark::State& s) {
  World& w = world();
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string(bench::kPlanColumns) + "WHERE cuenta = ?1";
  check_sqlite(sqlite3_prepare_v2(w.db, sql.c_str(), -1, &st, nullptr), w.db, "prepare");
  CollectionRef out = Collection::create();
  timed(s, w.theirs, "exact", kExactQueries, [&](World& x, int q) {
    const std::string code = exact_code(x, q);
    sqlite3_bind_text(st, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    return bench::plan_objects(st, *out);
  });
  sqlite3_finalize(st);
}
void BM_Exact_SQLiteRows(benchmark::State& s) {
  World& w = world();
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string(bench::kPlanColumns) + "WHERE cuenta = ?1";
  check_sqlite(sqlite3_prepare_v2(w.db, sql.c_str(), -1, &st, nullptr), w.db, "prepare");
  timed(s, w.rows, "exact", kExactQueries, [&](World& x, int q) {
    const std::string code = exact_code(x, q);
    sqlite3_bind_text(st, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite_rows(st);
  });
  sqlite3_finalize(st);
}

// Each workload in its rounds; in each round ours, SQLite's objects,
// SQLite's rows and our whole call.
void register_rounds(int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Prefix_Ours", round, BM_Prefix_Ours);
    bench::register_round("BM_Prefix_SQLite", round, BM_Prefix_SQLite);
    bench::register_round("BM_Prefix_SQLiteRows", round, BM_Prefix_SQLiteRows);
    bench::register_round("BM_Prefix_Call", round, BM_Prefix_Call);
  }
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Exact_Ours", round, BM_Exact_Ours);
    bench::register_round("BM_Exact_SQLite", round, BM_Exact_SQLite);
    bench::register_round("BM_Exact_SQLiteRows", round, BM_Exact_SQLiteRows);
    bench::register_round("BM_Exact_Call", round, BM_Exact_Call);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int rounds = bench::rounds_from_env("CHART_BENCH_ROUNDS");
  register_rounds(rounds);
  std::fprintf(stderr, "building a chart of %d subaccounts in both stores...\n", kSubaccounts);
  World& w = world();
  std::fprintf(stderr, "%d rounds of each workload...\n", rounds);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-30s %10s %10s %7s %10s %7s %10s\n", "workload (ms per query)", "ours",
              "sqlite", "ratio", "rows only", "ratio", "whole call");
  const char* names[] = {"prefix", "exact"};
  const char* labels[] = {"LeerPlan(\"4*\")", "LeerPlan(code), 1,000 codes"};
  for (int i = 0; i < 2; ++i) {
    const double a = bench::median_of(w.ours, names[i]) * 1e3,
                 b = bench::median_of(w.theirs, names[i]) * 1e3,
                 c = bench::median_of(w.rows, names[i]) * 1e3,
                 d = bench::median_of(w.call, names[i]) * 1e3;
    if (a <= 0 || b <= 0 || c <= 0) continue;
    std::printf("%-30s %10.4f %10.4f %7.3f %10.4f %7.3f %10.4f\n", labels[i], a, b, a / b, c,
                a / c, d);
    bench::print_round_ratios(32, "  ratio to sqlite, each round", w.ours, w.theirs, names[i]);
    bench::print_round_ratios(32, "  ratio to rows only, each round", w.ours, w.rows, names[i]);
  }
  std::printf(
      "\ntimes: the medians of %d rounds; a round runs the 1,000 codes %d times.\n"
      "sqlite: the same PlanClass results built from SQLite's rows (the same work);\n"
      "rows only: SQLite's rows copied into plain structs; whole call: our link-object\n"
      "call with the company's tables opened and closed around the query.\n",
      rounds, kExactPasses);
  sqlite3_close(w.db);
  w.e.reset();
  process_index_engine().release_all();
  std::error_code ec;
  std::filesystem::remove_all(w.dir, ec);
  benchmark::Shutdown();
  return 0;
}
