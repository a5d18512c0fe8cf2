// The sales books that the posting and entry-reading benchmarks share: the
// entries of a run (the same values go to both stores), a fresh company of
// the reference installation posted through the link object as a client
// posts, and SQLite books with the same tables, keys, counters and period
// totals, posted one transaction per entry.
//
// Each entry is a sale: three journal lines (the customer's debit, the
// income and the output VAT credits) and one VAT-book line, dated over the
// twelve months of the company's year. Customer and income subaccounts
// repeat (500 customers, 5 income accounts); the first entry that names one
// creates it, as posting does for a missing account.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/store_failures.h"
#include "platform/message_log.h"
#include "rounds.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/server_state.h"
#include "store/settings.h"
#include "vat/vat_types.h"

namespace {

using namespace brivane;
using bench::median;
using bench::seconds_since;

// Entry i uses customer i % kCustomers and income account i % kIncome, so each subaccount is
// created on its first use and reused after that.
constexpr int kCustomers = 500;
constexpr int kIncome = 5;
// VAT type code. Both sides resolve it to a type number with resolve_vat_line_type.
const char kVatType[] = "01";

// One entry of the run; the same values go to both stores.
struct Entry {
  // Built by entry_at as day/month/13. The SQLite side stores it as yymmdd through stored_date.
  std::string fecha;     // dd/mm/13
  std::string cliente;   // 430 + seven digits
  std::string ingreso;   // 700 + seven digits
  std::string factura;
  std::string fecha_factura;
  double base = 0, cuota = 0, total = 0;
};

// Rounds to cents. For example, 21% of 10.25 is 2.1525, which rounds to 2.15.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Gives the same values for the same i and quota, so both stores post identical entries. Example
// with i = 13 and a quota of 21: month 2, day 2, "02/02/13", customer 4300000013, income
// 7000000003, invoice F14, base 23.25, cuota 4.88, total 28.13. The debit total equals the two
// credits.
Entry entry_at(int i, float quota) {
  Entry e;
  const int month = 1 + i % 12, day = 1 + (i / 12) % 28;
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/13", day, month);
  e.fecha = text;
  e.fecha_factura = text;
  std::snprintf(text, sizeof text, "430%07d", i % kCustomers);
  e.cliente = text;
  std::snprintf(text, sizeof text, "700%07d", i % kIncome);
  e.ingreso = text;
  e.factura = "F" + std::to_string(i + 1);
  e.base = 10.0 + (i % 1000) + 0.25;
  e.cuota = round2(static_cast<double>(quota) * e.base * 0.01);
  e.total = e.base + e.cuota;
  return e;
}

// Receives the cuota credit and is named as the VAT account in the VAT-book line on both sides.
const char kVatAccount[] = "4770000000";

// ---- Our side -------------------------------------------------------------

struct Company {
  // The temporary root; remove_company deletes it.
  std::string dir;
  std::shared_ptr<Enlace> e;
  // Stays 0 when make_company finds no record for kVatType. Entries then post with a zero cuota.
  float quota = 0;
  // Account level lengths copied from server_state after the company is opened. The SQLite side
  // uses them to derive summary-account prefixes.
  std::array<int, 5> levels{};
};

// A reference installation and a fresh company in a temporary folder.
// Durable runs (POST_BENCH_SYNC=1): our units with "SINCRONIZAR" on, SQLite
// with synchronous=FULL; otherwise neither syncs.
bool durable_run() {
  // Only the exact value "1" makes a run durable; any other value, or no value, does not.
  const char* v = std::getenv("POST_BENCH_SYNC");
  return v != nullptr && std::string(v) == "1";
}

Company make_company(const char* tag) {
  Company c;
  std::string tmpl = std::string("/tmp/brivane-post-bench-") + tag + "-XXXXXX";
  // mkdtemp fills in the X's in place, which is why the string's writable buffer is passed.
  c.dir = ::mkdtemp(tmpl.data());
  ::setenv("XDG_CONFIG_HOME", (c.dir + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (c.dir + "/data").c_str(), 1);
  set_message_echo(false);
  raise_if_failed(install_reference(c.dir + "/prog", c.dir + "/datos"));
  // Saved before create_enlace and before the company is opened.
  GuardarAjuste("SINCRONIZAR", durable_run() ? "1" : "0");
  c.e = create_enlace();
  std::vector<Variant> args{Variant("Ventas"), Variant("/C /A:13 /Z:2")};
  c.e->invoke("AbrirEmpresa", InvokeKind::Method, args);
  c.e->call("AbrirEmpresa", {args[1], Variant("")});
  const VatLineType t = resolve_vat_line_type(kVatType);
  if (std::optional<VatTypeRecord> r = read_vat_type(t.number)) c.quota = r->quota;
  // Read here because the levels are only known once AbrirEmpresa has run.
  for (std::size_t i = 0; i < c.levels.size(); ++i) c.levels[i] = server_state().niveles_cuenta[i];
  return c;
}

// The link is dropped first, then the index engine's handles, so nothing still holds files when
// the folder is deleted. Removal errors are ignored.
void remove_company(Company& c) {
  c.e.reset();
  process_index_engine().release_all();
  std::error_code ec;
  std::filesystem::remove_all(c.dir, ec);
}

// tipo 1 is the debit side and 2 the credit side, matching the side argument of sqlite_line.
void apunte(Enlace& e, const std::string& cuenta, std::uint8_t tipo, double importe) {
  e.call("AñadirApunte", {Variant(cuenta), Variant("Venta"), Variant(tipo), Variant(importe),
                          Variant("1"), Variant(std::int16_t{0}), Variant("000"), Variant(""),
                          Variant(""), Variant("")});
}

// The steps run in order: a blank Número draws a new number, then the date, three lines, the VAT
// line and GrabarAsiento. Any nonzero result from GrabarAsiento ends the whole process, so a timed
// run never counts a failed posting.
void post_ours(Company& c, int i) {
  const Entry x = entry_at(i, c.quota);
  Enlace& e = *c.e;
  e.let("Número", {Variant("")});
  e.let("Fecha", {Variant(x.fecha)});
  apunte(e, x.cliente, 1, x.total);
  apunte(e, x.ingreso, 2, x.base);
  apunte(e, kVatAccount, 2, x.cuota);
  e.call("AñadirIVA", {Variant(x.cliente), Variant(kVatAccount), Variant(x.factura),
                       Variant(x.fecha_factura), Variant(kVatType), Variant("S"), Variant(x.base),
                       Variant(x.total)});
  const Variant r = e.call("GrabarAsiento");
  if (r.to_int16() != 0) {
    std::fprintf(stderr, "GrabarAsiento returned %d\n", r.to_int16());
    std::exit(1);
  }
}

// ---- SQLite side ----------------------------------------------------------

void check(int rc, sqlite3* db, const char* what) {
  // SQLITE_DONE and SQLITE_ROW count as success, so step results can pass through check as well.
  // Any other code prints the message and exits.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Owns one prepared statement. Copying is deleted, so each statement is finalized once. Move
// assignment swaps, so the statement it replaced is finalized when the moved-from temporary dies.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  sqlite3* db = nullptr;
  Stmt() = default;
  Stmt(sqlite3* d, const std::string& sql) : db(d) {
    // SQLITE_PREPARE_PERSISTENT hints that the statement is reused for the whole run.
    check(sqlite3_prepare_v3(d, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr), d, sql.c_str());
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : st(o.st), db(o.db) { o.st = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept {
    std::swap(st, o.st);
    std::swap(db, o.db);
    return *this;
  }
  // sqlite3_finalize on a null statement does nothing, so moved-from and default objects destruct
  // harmlessly.
  ~Stmt() { sqlite3_finalize(st); }
  Stmt& text(int i, const std::string& v) {
    // The explicit length keeps embedded NULs, such as the four-NUL strings, and SQLITE_TRANSIENT
    // makes SQLite copy the bytes, so temporaries may be passed.
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& num(int i, double v) {
    sqlite3_bind_double(st, i, v);
    return *this;
  }
  Stmt& integer(int i, sqlite3_int64 v) {
    sqlite3_bind_int64(st, i, v);
    return *this;
  }
  // Steps once; true when a row came back (read it before done()).
  bool row() {
    // An error step exits the process through check, so callers only have to handle row or no row.
    const int rc = sqlite3_step(st);
    check(rc, db, sqlite3_sql(st));
    return rc == SQLITE_ROW;
  }
  void run() {
    row();
    done();
  }
  void done() {
    // Clears the bindings too, so each use must bind every parameter again; any parameter left
    // unbound would be NULL.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  std::string col_text(int c) const {
    // A NULL column reads as an empty string.
    const unsigned char* t = sqlite3_column_text(st, c);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
};

// Every statement is prepared once in make_sqlite and reused for each entry. The Stmt members must
// be finalized before db is closed. move_debit and move_credit are indexed by the period number 0
// to 14.
struct SqliteBooks {
  sqlite3* db = nullptr;
  std::array<int, 5> levels{};
  std::string hoy;
  Stmt begin, commit, draw_number, find_account, add_account, add_summary, add_line, month_debit,
      month_credit, last_order, vat_type, find_datos, title_of, add_vat;
  std::array<Stmt, 15> move_debit, move_credit;
};

// Example: "d" gives ", d0 REAL, ..., d14 REAL", the 15 period columns of one side.
std::string columns(const char* side) {
  std::string out;
  for (int p = 0; p < 15; ++p) out += std::string(", ") + side + std::to_string(p) + " REAL";
  return out;
}

// Example: placeholders(3) is "?,?,?".
std::string placeholders(int n) {
  std::string out = "?";
  for (int i = 1; i < n; ++i) out += ",?";
  return out;
}

void exec(sqlite3* db, const std::string& sql) {
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// The reference chart, the VAT type and the descriptor row, as the fresh
// company has them.
std::unique_ptr<SqliteBooks> make_sqlite(const std::string& path, const Company& c) {
  auto b = std::make_unique<SqliteBooks>();
  b->levels = c.levels;
  {
    // Today's date as yymmdd, stored in the grabado column of every journal line.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
    b->hoy = text;
  }
  check(sqlite3_open(path.c_str(), &b->db), b->db, "open");
  sqlite3* db = b->db;
  exec(db, durable_run() ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  exec(db, "CREATE TABLE planc(cuenta TEXT PRIMARY KEY, titulo TEXT, nivel TEXT, analitica TEXT, "
           "campo7 TEXT" + columns("d") + columns("h") + ", nif TEXT, notas TEXT)");
  exec(db, "CREATE INDEX planc_titulo ON planc(titulo)");
  exec(db, "CREATE TABLE extra(fecha TEXT, cuenta TEXT, asiento TEXT, descripcion TEXT, tipo TEXT, "
           "importe REAL, punteo TEXT, diario TEXT, cambio_euro REAL, importe_euros REAL, "
           "moneda TEXT, cambio_moneda REAL, valor_moneda REAL, canal TEXT, usuario TEXT, "
           "notas BLOB, campo7 TEXT, analitico TEXT, cuenta_analitica TEXT, grabado TEXT, "
           "reservado TEXT, referencia TEXT)");
  exec(db, "CREATE INDEX extra_k1 ON extra(fecha, asiento)");
  exec(db, "CREATE INDEX extra_k2 ON extra(cuenta, fecha)");
  exec(db, "CREATE INDEX extra_k3 ON extra(analitico)");
  exec(db, "CREATE INDEX extra_k4 ON extra(referencia)");
  std::string iva = "CREATE TABLE iva01(cliente TEXT, nombre TEXT, nif TEXT, r4 TEXT, factura TEXT, "
                    "base REAL, tipo TEXT, asiento TEXT, cuenta_iva TEXT, srtc TEXT, "
                    "fecha_factura TEXT, orden TEXT, pct_iva REAL, pct_recargo REAL, total REAL, "
                    "prorrata TEXT, cuota REAL, recargo REAL, r19 TEXT, r20 TEXT, fecha TEXT, "
                    "referencia TEXT, cuota_prorrata REAL, serie TEXT, clave TEXT, fecha_cobro TEXT, "
                    "medio_cobro TEXT, desc_medio TEXT, retencion REAL, regimen TEXT, liquido REAL, "
                    "r32 TEXT, sii_codigo TEXT, sii_descripcion BLOB, sii_id TEXT, "
                    "sii_factura TEXT, sii_rectificativa BLOB, sii_periodo TEXT)";
  exec(db, iva);
  exec(db, "CREATE INDEX iva01_k1 ON iva01(cliente, factura, fecha_factura)");
  exec(db, "CREATE INDEX iva01_k2 ON iva01(factura)");
  exec(db, "CREATE INDEX iva01_k3 ON iva01(srtc, orden)");
  exec(db, "CREATE INDEX iva01_k4 ON iva01(fecha, asiento)");
  exec(db, "CREATE TABLE datos(cuenta TEXT PRIMARY KEY, nombre TEXT, nif TEXT)");
  exec(db, "CREATE INDEX datos_nombre ON datos(nombre)");
  exec(db, "CREATE TABLE tiposiva(numero INTEGER PRIMARY KEY, codigo TEXT, cuota REAL, recargo REAL)");
  exec(db, "CREATE TABLE descr(id INTEGER PRIMARY KEY, documento INTEGER, mes TEXT, "
           "cargosa REAL, abonosa REAL)");
  exec(db, "BEGIN");
  // The single descriptor row, id 1: the entry counter starts at 0 and the month at '00'.
  exec(db, "INSERT INTO descr VALUES(1, 0, '00', 0, 0)");
  {
    Stmt t(db, "INSERT INTO tiposiva VALUES(?,?,?,?)");
    t.integer(1, resolve_vat_line_type(kVatType).number).text(2, kVatType).num(3, c.quota).num(4, 0).run();
  }
  // Lists all 30 period columns, d0 to d14 and h0 to h14, with 30 matching zeros, so new accounts
  // start with zero totals.
  std::string zero_cols;
  for (const char* side : {"d", "h"}) {
    for (int p = 0; p < 15; ++p) zero_cols += std::string(", ") + side + std::to_string(p);
  }
  std::string zeros;
  for (int i = 0; i < 30; ++i) zeros += ",0";
  b->add_account = Stmt(db, "INSERT INTO planc(cuenta, titulo, nivel, analitica, campo7" + zero_cols +
                                ") VALUES(?,?,?,'0',''" + zeros + ")");
  // Reference accounts take the length of their code as their level.
  for (const ChartAccount& a : reference_chart()) {
    b->add_account.text(1, a.code).text(2, a.title).text(3, std::to_string(std::strlen(a.code))).run();
  }
  exec(db, "COMMIT");

  b->begin = Stmt(db, "BEGIN");
  b->commit = Stmt(db, "COMMIT");
  // Increments the counter and reads it back in a single statement.
  b->draw_number = Stmt(db, "UPDATE descr SET documento = documento + 1 WHERE id = 1 RETURNING documento");
  b->find_account = Stmt(db, "SELECT rowid, campo7, analitica FROM planc WHERE cuenta = ?");
  // Summary accounts get a fixed title, and their level is the index of the level plus one.
  b->add_summary = Stmt(db, "INSERT INTO planc(cuenta, titulo, nivel, analitica, campo7" + zero_cols +
                                ") VALUES(?,'*** MAYOR SIN TÍTULO ***',?,'0',''" + zeros + ")");
  b->add_line = Stmt(db, "INSERT INTO extra VALUES(" + placeholders(22) + ")");
  for (int p = 0; p < 15; ++p) {
    const std::string n = std::to_string(p);
    // Column names cannot be bound, so each period column gets its own UPDATE, chosen by period.
    b->move_debit[static_cast<std::size_t>(p)] =
        Stmt(db, "UPDATE planc SET d" + n + " = d" + n + " + ? WHERE rowid = ?");
    b->move_credit[static_cast<std::size_t>(p)] =
        Stmt(db, "UPDATE planc SET h" + n + " = h" + n + " + ? WHERE rowid = ?");
  }
  b->month_debit = Stmt(db, "UPDATE descr SET mes = ?, cargosa = cargosa + ? WHERE id = 1");
  b->month_credit = Stmt(db, "UPDATE descr SET mes = ?, abonosa = abonosa + ? WHERE id = 1");
  // Order numbers are stored as 10-digit zero-padded text, so a descending text sort also gives
  // the numeric maximum.
  b->last_order = Stmt(db, "SELECT orden FROM iva01 WHERE srtc = ? ORDER BY orden DESC LIMIT 1");
  b->vat_type = Stmt(db, "SELECT cuota, recargo FROM tiposiva WHERE numero = ?");
  b->find_datos = Stmt(db, "SELECT nombre, nif FROM datos WHERE cuenta = ?");
  b->title_of = Stmt(db, "SELECT titulo FROM planc WHERE cuenta = ?");
  b->add_vat = Stmt(db, "INSERT INTO iva01 VALUES(" + placeholders(38) + ")");
  return b;
}

// dd/mm/yy as the stored yymmdd.
std::string stored_date(const std::string& ddmmyy) {
  // Example: "05/03/13" becomes "130305".
  return ddmmyy.substr(6, 2) + ddmmyy.substr(3, 2) + ddmmyy.substr(0, 2);
}

void sqlite_line(SqliteBooks& b, const std::string& fecha, const std::string& asiento,
                 const std::string& cuenta, int side, double amount) {
  // The account, created when missing.
  sqlite3_int64 id = 0;
  std::string campo7;
  b.find_account.text(1, cuenta);
  if (b.find_account.row()) {
    id = sqlite3_column_int64(b.find_account.st, 0);
    campo7 = b.find_account.col_text(1);
  }
  b.find_account.done();
  // id stays 0 when no row came back. The account is then created with level "0" and an empty
  // campo7.
  if (id == 0) {
    b.add_account.text(1, cuenta).text(2, "Cuenta Sin Título").text(3, "0").run();
    id = sqlite3_last_insert_rowid(b.db);
  }
  // Credits are stored negative in the line, the period columns and the running totals.
  const double signed_amount = side == 1 ? amount : -amount;
  Stmt& l = b.add_line;
  l.text(1, fecha).text(2, cuenta).text(3, asiento).text(4, "Venta").text(5, std::to_string(side));
  l.num(6, signed_amount).text(7, "0").text(8, "1").num(9, 1.0).num(10, signed_amount).text(11, "0");
  l.num(12, 1.0).num(13, signed_amount).text(14, "000").text(15, "").text(16, std::string(4, '\0'));
  l.text(17, campo7).text(18, "").text(19, "").text(20, b.hoy).text(21, "").text(22, "");
  l.run();

  // Summary accounts of the levels, created when missing.
  std::vector<sqlite3_int64> ids{id};
  for (std::size_t i = 0; i < b.levels.size(); ++i) {
    const int L = b.levels[i];
    // Skips unset levels and any level not shorter than the account. With levels 3 and 4, account
    // 4300000001 adds the prefixes 430 and 4300.
    if (L <= 0 || static_cast<std::size_t>(L) >= cuenta.size()) continue;
    const std::string k = cuenta.substr(0, static_cast<std::size_t>(L));
    sqlite3_int64 r = 0;
    b.find_account.text(1, k);
    if (b.find_account.row()) r = sqlite3_column_int64(b.find_account.st, 0);
    b.find_account.done();
    if (r == 0) {
      b.add_summary.text(1, k).text(2, std::to_string(i + 1)).run();
      r = sqlite3_last_insert_rowid(b.db);
    }
    ids.push_back(r);
  }
  // fecha is already yymmdd, so characters 2 and 3 hold the month: "130305" gives "03", which
  // moves column d3 or h3.
  const std::string month = fecha.substr(2, 2);
  const int period = std::atoi(month.c_str());
  Stmt& move = (side == 1 ? b.move_debit : b.move_credit)[static_cast<std::size_t>(period)];
  // One UPDATE for the account and one for each summary account, each on its own record.
  for (sqlite3_int64 r : ids) move.num(1, signed_amount).integer(2, r).run();
  (side == 1 ? b.month_debit : b.month_credit).text(1, month).num(2, signed_amount).run();
}

void post_sqlite(SqliteBooks& b, const Company& c, int i) {
  const Entry x = entry_at(i, c.quota);
  // Everything in one entry shares this transaction. A failing step exits before the commit.
  b.begin.run();
  std::string asiento;
  b.draw_number.row();
  {
    char text[32];
    // Keeps the six low digits: 1234567 becomes "234567".
    std::snprintf(text, sizeof text, "%06lld",
                  static_cast<long long>(sqlite3_column_int64(b.draw_number.st, 0)) % 1000000);
    asiento = text;
  }
  b.draw_number.done();
  const std::string fecha = stored_date(x.fecha);
  sqlite_line(b, fecha, asiento, x.cliente, 1, x.total);
  sqlite_line(b, fecha, asiento, x.ingreso, 2, x.base);
  sqlite_line(b, fecha, asiento, kVatAccount, 2, x.cuota);

  // The VAT line: order number, type, counterpart.
  std::string orden = "0000000001";
  b.last_order.text(1, "S");
  if (b.last_order.row()) {
    char text[32];
    std::snprintf(text, sizeof text, "%010lld", std::atoll(b.last_order.col_text(0).c_str()) + 1);
    orden = text;
  }
  b.last_order.done();
  // If the type row were missing, both percentages would stay 0.
  double quota = 0, surcharge = 0;
  b.vat_type.integer(1, resolve_vat_line_type(kVatType).number);
  if (b.vat_type.row()) {
    quota = sqlite3_column_double(b.vat_type.st, 0);
    surcharge = sqlite3_column_double(b.vat_type.st, 1);
  }
  b.vat_type.done();
  std::string nombre, nif;
  b.find_datos.text(1, x.cliente);
  // datos is created empty in make_sqlite, so the name comes from the chart title of the customer
  // account that the first journal line of the entry created or found.
  const bool in_datos = b.find_datos.row();
  if (in_datos) {
    nombre = b.find_datos.col_text(0);
    nif = b.find_datos.col_text(1);
  }
  b.find_datos.done();
  if (!in_datos) {
    b.title_of.text(1, x.cliente);
    if (b.title_of.row()) nombre = b.title_of.col_text(0);
    b.title_of.done();
  }
  Stmt& v = b.add_vat;
  v.text(1, x.cliente).text(2, nombre).text(3, nif).text(4, "").text(5, x.factura).num(6, x.base);
  v.text(7, kVatType).text(8, asiento).text(9, kVatAccount).text(10, "S");
  v.text(11, stored_date(x.fecha_factura)).text(12, orden).num(13, quota).num(14, surcharge);
  v.num(15, x.total).text(16, "").num(17, x.cuota).num(18, 0).text(19, "").text(20, "");
  v.text(21, fecha).text(22, "").num(23, 0).text(24, "").text(25, "").text(26, "").text(27, "");
  v.text(28, "").num(29, 0).text(30, "").num(31, x.total).text(32, "").text(33, "0000");
  v.text(34, std::string(4, '\0')).text(35, "").text(36, x.factura).text(37, std::string(4, '\0'));
  // sii_periodo takes the month of the stored entry date.
  v.text(38, fecha.substr(2, 2));
  v.run();
  b.commit.run();
}

}  // namespace
