// Loading third parties against SQLite doing the same writes.
//
// 100,000 third parties (IMPORT_BENCH_ROWS=n for another count), each with
// an account code, a name, a tax number, a town and a telephone.
//
// Ours: a fresh company of the reference installation; each row one
// CrearDatos through the link object, as a client (or `brivane import`)
// loads them: the company's write lock and unit taken, "DATOS" opened, the
// code looked up on key 1, the record added with its two keys, the files
// closed by the epilogue.
//
// SQLite: a table with the same fields, the code UNIQUE (key 1) and an index
// on the name (key 2); one transaction per row (BEGIN IMMEDIATE, the code
// looked up, the row inserted when missing, COMMIT), synchronous=OFF (our
// units do not sync either unless "SINCRONIZAR" is set), the default
// rollback journal.
//
// Rounds (bench/rounds.h): IMPORT_BENCH_ROUNDS=n, or BENCH_ROUNDS=n, runs n
// rounds (default 3), each into a fresh company and a fresh database; the
// table shows the medians and the ratio of each round (target: at most 1.0).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/store_failures.h"
#include "platform/message_log.h"
#include "rounds.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/settings.h"

namespace {

using namespace brivane;

int rows_from_env() {
  const char* n = std::getenv("IMPORT_BENCH_ROWS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}
const int kRows = rows_from_env();

struct Row {
  char cuenta[16], nombre[32], nif[16], telefono[16];
  const char* municipio;
};

Row row_at(int i) {
  static const char* const kTowns[] = {"Madrid", "Sevilla", "Valencia", "Bilbao", "Zaragoza"};
  Row r{};
  std::snprintf(r.cuenta, sizeof r.cuenta, "43%08d", i);
  std::snprintf(r.nombre, sizeof r.nombre, "Cliente %06d S.L.", (i * 7919) % 1000003);
  std::snprintf(r.nif, sizeof r.nif, "B%08d", i);
  std::snprintf(r.telefono, sizeof r.telefono, "91%07d", i);
  r.municipio = kTowns[i % 5];
  return r;
}

struct Place {
  std::string dir;
  std::shared_ptr<Enlace> e;
};

Place make_place(const char* tag, bool company) {
  Place p;
  std::string tmpl = std::string("/tmp/brivane-import-bench-") + tag + "-XXXXXX";
  p.dir = ::mkdtemp(tmpl.data());
  if (!company) return p;
  ::setenv("XDG_CONFIG_HOME", (p.dir + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (p.dir + "/data").c_str(), 1);
  set_message_echo(false);
  raise_if_failed(install_reference(p.dir + "/prog", p.dir + "/datos"));
  GuardarAjuste("SINCRONIZAR", "0");
  p.e = create_enlace();
  std::vector<Variant> args{Variant("Clientes"), Variant("/C /A:13 /Z:2")};
  p.e->invoke("AbrirEmpresa", InvokeKind::Method, args);
  p.e->call("AbrirEmpresa", {args[1], Variant("")});
  return p;
}

void remove_place(Place& p) {
  p.e.reset();
  process_index_engine().release_all();
  std::error_code ec;
  std::filesystem::remove_all(p.dir, ec);
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr), db, sql);
  return st;
}

void step_reset(sqlite3_stmt* st, sqlite3* db) {
  check(sqlite3_step(st), db, sqlite3_sql(st));
  sqlite3_reset(st);
}

struct Results {
  std::vector<double> ours, theirs;
};
Results& results() {
  static Results r;
  return r;
}

void BM_Import_Ours(benchmark::State& state) {
  Place p = make_place("ours", true);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRows; ++i) {
      const Row r = row_at(i);
      const Variant added = p.e->call(
          "CrearDatos", {Variant(r.cuenta), Variant(r.nombre), Variant(r.nif), Variant::missing(),
                         Variant::missing(), Variant(r.municipio), Variant::missing(), Variant::missing(),
                         Variant::missing(), Variant(r.telefono)});
      if (!added.to_bool()) {
        std::fprintf(stderr, "CrearDatos %s added nothing\n", r.cuenta);
        std::exit(1);
      }
    }
    const double s = bench::seconds_since(t0);
    results().ours.push_back(s);
    state.counters["per_row_us"] = s / kRows * 1e6;
  }
  remove_place(p);
}

void BM_Import_SQLite(benchmark::State& state) {
  Place p = make_place("sqlite", false);
  sqlite3* db = nullptr;
  check(sqlite3_open((p.dir + "/datos.db").c_str(), &db), db, "open");
  check(sqlite3_exec(db,
                     "PRAGMA synchronous=OFF;"
                     "CREATE TABLE datos (cuenta TEXT NOT NULL UNIQUE, nombre TEXT, nif TEXT,"
                     " municipio TEXT, telefono TEXT);"
                     "CREATE INDEX datos_nombre ON datos(nombre);",
                     nullptr, nullptr, nullptr),
        db, "schema");
  sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = prepare(db, "COMMIT");
  sqlite3_stmt* find = prepare(db, "SELECT 1 FROM datos WHERE cuenta = ?");
  sqlite3_stmt* add = prepare(db, "INSERT INTO datos VALUES (?, ?, ?, ?, ?)");
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRows; ++i) {
      const Row r = row_at(i);
      step_reset(begin, db);
      sqlite3_bind_text(find, 1, r.cuenta, -1, SQLITE_TRANSIENT);
      const int rc = sqlite3_step(find);
      check(rc, db, "find");
      sqlite3_reset(find);
      if (rc != SQLITE_ROW) {
        const char* values[] = {r.cuenta, r.nombre, r.nif, r.municipio, r.telefono};
        for (int k = 0; k < 5; ++k) sqlite3_bind_text(add, k + 1, values[k], -1, SQLITE_TRANSIENT);
        step_reset(add, db);
      }
      step_reset(commit, db);
    }
    const double s = bench::seconds_since(t0);
    results().theirs.push_back(s);
    state.counters["per_row_us"] = s / kRows * 1e6;
  }
  for (sqlite3_stmt* st : {begin, commit, find, add}) sqlite3_finalize(st);
  sqlite3_close(db);
  remove_place(p);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int rounds = bench::rounds_from_env("IMPORT_BENCH_ROUNDS");
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Import_Ours", round, BM_Import_Ours);
    bench::register_round("BM_Import_SQLite", round, BM_Import_SQLite);
  }
  std::fprintf(stderr, "loading %d third parties into each store, %d rounds...\n", kRows, rounds);
  benchmark::RunSpecifiedBenchmarks();
  const Results& r = results();
  std::printf("\n%-44s %10s %10s %7s\n", "workload (median of the rounds)", "ours", "sqlite", "ratio");
  const double ours = bench::median(r.ours), theirs = bench::median(r.theirs);
  if (ours > 0 && theirs > 0) {
    char what[64];
    std::snprintf(what, sizeof what, "%d third parties, one each (s total)", kRows);
    std::printf("%-44s %10.3f %10.3f %7.3f\n", what, ours, theirs, ours / theirs);
    std::printf("%-44s %10.1f %10.1f\n", "per row (us)", ours / kRows * 1e6, theirs / kRows * 1e6);
    bench::print_round_ratios(44, "ratio of each round", r.ours, r.theirs);
  }
  std::printf(
      "\nsqlite: one transaction per row (code looked up, row inserted), synchronous=OFF,\n"
      "rollback journal, the code UNIQUE and the name indexed as our keys 1 and 2.\n");
  benchmark::Shutdown();
  return 0;
}
