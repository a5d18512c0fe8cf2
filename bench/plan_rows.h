// Plan rows: the chart table on SQLite's side of the benchmarks that set
// our chart of accounts beside SQLite (chart_bench, web_bench).
//
// SQLite holds one row per account in the table "planc": the account code
// (its primary key), title, level, the fifteen period debits d0..d14 and
// credits h0..h14, nif and notes. A row read from it is copied into a Row
// and, for the comparisons that build what the server hands out, into the
// same PlanClass record with its two collections of fifteen period objects
// (plan_record), so that both sides do the same work.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/record_classes.h"
#include "platform/collection.h"
#include "platform/variant.h"

namespace brivane::bench {

inline void check_sqlite(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

struct PlanRow {
  std::string cuenta, titulo, nivel, nif, notas;
  std::array<double, 15> debe{}, haber{};
};

// Creates the table "planc" and opens a transaction (the caller commits).
inline void create_plan_table(sqlite3* db) {
  std::string create =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE planc(cuenta TEXT PRIMARY "
      "KEY, titulo TEXT, nivel TEXT";
  for (const char* side : {"d", "h"}) {
    for (int p = 0; p < 15; ++p) create += ", " + std::string(side) + std::to_string(p) + " REAL";
  }
  create += ", nif TEXT, notas TEXT); BEGIN;";
  check_sqlite(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), db, "create");
}

// The statement inserting one row: ?1 code, ?2 title, ?3 level, ?4..?18
// debits, ?19..?33 credits, ?34 nif, ?35 notes.
inline sqlite3_stmt* prepare_plan_insert(sqlite3* db) {
  std::string insert = "INSERT INTO planc VALUES(?,?,?";
  for (int i = 0; i < 32; ++i) insert += ",?";
  insert += ")";
  sqlite3_stmt* ins = nullptr;
  check_sqlite(sqlite3_prepare_v2(db, insert.c_str(), -1, &ins, nullptr), db, "prepare");
  return ins;
}

// Inserts `row` with the statement of prepare_plan_insert().
inline void insert_plan_row(sqlite3* db, sqlite3_stmt* ins, const PlanRow& row) {
  sqlite3_bind_text(ins, 1, row.cuenta.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(ins, 2, row.titulo.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(ins, 3, row.nivel.c_str(), -1, SQLITE_TRANSIENT);
  for (int p = 0; p < 15; ++p) {
    sqlite3_bind_double(ins, 4 + p, row.debe[static_cast<std::size_t>(p)]);
    sqlite3_bind_double(ins, 19 + p, row.haber[static_cast<std::size_t>(p)]);
  }
  sqlite3_bind_text(ins, 34, row.nif.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(ins, 35, row.notas.c_str(), -1, SQLITE_TRANSIENT);
  check_sqlite(sqlite3_step(ins), db, "insert");
  sqlite3_reset(ins);
}

// Every column, in the order current_plan_row() reads them; a query adds
// its WHERE and ORDER BY.
inline constexpr const char* kPlanColumns =
    "SELECT cuenta, titulo, nivel, d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12, d13, "
    "d14, h0, h1, h2, h3, h4, h5, h6, h7, h8, h9, h10, h11, h12, h13, h14, nif, notas FROM planc ";

inline std::string column_text(sqlite3_stmt* st, int c) {
  const unsigned char* t = sqlite3_column_text(st, c);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// The statement's current row.
inline PlanRow current_plan_row(sqlite3_stmt* st) {
  PlanRow r;
  r.cuenta = column_text(st, 0);
  r.titulo = column_text(st, 1);
  r.nivel = column_text(st, 2);
  for (int p = 0; p < 15; ++p) {
    r.debe[static_cast<std::size_t>(p)] = sqlite3_column_double(st, 3 + p);
    r.haber[static_cast<std::size_t>(p)] = sqlite3_column_double(st, 18 + p);
  }
  r.nif = column_text(st, 33);
  r.notas = column_text(st, 34);
  return r;
}

// The same PlanClass object the server hands out, built from a row.
inline RecordRef plan_record(const PlanRow& row) {
  RecordRef r = make_record(RecordClass::Plan);
  r->set(rec::plan::Cuenta, Variant(row.cuenta));
  r->set(rec::plan::titulo, Variant(row.titulo));
  r->set(rec::plan::Nivel, Variant(row.nivel));
  CollectionRef debe = Collection::create(), haber = Collection::create();
  debe->reserve(15);
  haber->reserve(15);
  for (std::size_t p = 0; p < 15; ++p) {
    RecordRef d = make_record(RecordClass::Debe);
    d->set(0, Variant(row.debe[p]));
    debe->add(Variant(ObjectRef(d)));
    r->set(rec::plan::DebeApertura + p, Variant(row.debe[p]));
  }
  for (std::size_t p = 0; p < 15; ++p) {
    RecordRef h = make_record(RecordClass::Haber);
    h->set(0, Variant(row.haber[p]));
    haber->add(Variant(ObjectRef(h)));
    r->set(rec::plan::HaberApertura + p, Variant(row.haber[p]));
  }
  r->set(rec::plan::coldebe, Variant(ObjectRef(debe)));
  r->set(rec::plan::colhaber, Variant(ObjectRef(haber)));
  r->set(rec::plan::nif, Variant(row.nif));
  r->set(rec::plan::NOTAS, Variant(row.notas));
  return r;
}

// Runs the prepared statement and puts each row into `out` (emptied
// first) as a PlanClass object; returns the row count.
inline double plan_objects(sqlite3_stmt* st, Collection& out) {
  out.clear();
  while (sqlite3_step(st) == SQLITE_ROW) {
    out.add(Variant(ObjectRef(plan_record(current_plan_row(st)))));
  }
  sqlite3_reset(st);
  return static_cast<double>(out.count());
}

}  // namespace brivane::bench
