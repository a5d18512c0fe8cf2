// The account extract and the description search over a large journal,
// against SQLite doing the same.
//
// Both stores hold the same journal: EXTRACT_BENCH_LINES lines (default
// 1,000,000) over 10,000 accounts, so that each account has lines / 10,000
// of them (100 by default), dated over the twelve months of 2013; one line
// in 10,000 has "RECTIFICATIVA" in its description. Ours is written as the
// company's record file "EXTRA" and its index is built from the records
// when the company's tables are first opened; SQLite's is a table with an
// index on (cuenta, fecha).
//
// (a) extract: LeerExtracto of one account by its key, with the running
//     balance, through the link object (prologue, tables, epilogue), over
//     200 accounts per pass; SQLite selects the account's rows on its
//     (cuenta, fecha) index with the balance as a window sum. Both build
//     the same ExtractoClass records.
// (b) description: BuscarDescripcion("rectificativa", case ignored) over
//     the whole journal (one sequential pass of the record file); SQLite
//     scans with LIKE '%rectificativa%' (case-insensitive for ASCII). Both
//     build the same records.
// The checksums (number of lines and the sum of their amounts) must agree.
//
// Rounds (bench/rounds.h): EXTRACT_BENCH_ROUNDS=n, or BENCH_ROUNDS=n.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/enlace.h"
#include "companies/company_open.h"
#include "companies/dates.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "link/store_failures.h"
#include "platform/message_log.h"
#include "rounds.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/number_text.h"
#include "store/record_codec.h"
#include "store/record_file.h"
#include "store/rounding.h"

namespace {

using namespace brivane;

// A reference installation and a fresh company of 2013 in a temporary
// folder.
struct Company {
  // The temporary folder holding the installation, the company's data and the SQLite file.
  std::string dir;
  std::shared_ptr<Enlace> e;
};

// mkdtemp rewrites the template's X's in place, which is why a std::string's buffer is passed.
// Configuration and data homes are pointed into the temporary folder before installing.
Company make_company() {
  Company c;
  std::string tmpl = "/tmp/brivane-extract-bench-XXXXXX";
  c.dir = ::mkdtemp(tmpl.data());
  ::setenv("XDG_CONFIG_HOME", (c.dir + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (c.dir + "/data").c_str(), 1);
  set_message_echo(false);
  raise_if_failed(install_reference(c.dir + "/prog", c.dir + "/datos"));
  c.e = create_enlace();
  std::vector<Variant> args{Variant("Diario"), Variant("/C /A:13 /Z:2")};
  c.e->invoke("AbrirEmpresa", InvokeKind::Method, args);
  c.e->call("AbrirEmpresa", {args[1], Variant("")});
  return c;
}

// The link object is released before the index engine lets go of its files, and both happen before
// the folder is removed. The error_code overload keeps a failed removal from throwing.
void remove_company(Company& c) {
  c.e.reset();
  process_index_engine().release_all();
  std::error_code ec;
  std::filesystem::remove_all(c.dir, ec);
}

// SQLITE_DONE and SQLITE_ROW also count as success, because step results go through this check.
// Any other code prints SQLite's message and ends the process.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void exec(sqlite3* db, const std::string& sql) {
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// Owns one prepared statement and finalizes it once in the destructor, which is why it cannot be
// copied. SQLITE_PREPARE_PERSISTENT hints that the statement will be reused many times.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  sqlite3* db = nullptr;
  Stmt(sqlite3* d, const std::string& sql) : db(d) {
    check(sqlite3_prepare_v3(d, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr), d, sql.c_str());
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(st); }
  Stmt& text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as extract_account(q) may
    // be passed.
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& num(int i, double v) {
    sqlite3_bind_double(st, i, v);
    return *this;
  }
  bool row() {
    const int rc = sqlite3_step(st);
    check(rc, db, sqlite3_sql(st));
    return rc == SQLITE_ROW;
  }
  // One step then a reset, for statements that return no rows, such as the INSERT.
  void run() {
    row();
    done();
  }
  void done() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  // A NULL column comes back as an empty string.
  std::string col_text(int c) const {
    const unsigned char* t = sqlite3_column_text(st, c);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
};

// Same rule as the other counts: a missing or non-positive EXTRACT_BENCH_LINES means 1,000,000.
int lines_from_env() {
  const char* n = std::getenv("EXTRACT_BENCH_LINES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}
const int kLines = lines_from_env();
constexpr int kAccounts = 10000;
// 200 extracts per pass times 5 passes gives 1,000 LeerExtracto calls per round.
constexpr int kExtractsPerPass = 200;
constexpr int kExtractPasses = 5;
constexpr int kMarkedEvery = 10000;

// Codes 4300000000 to 4300009999, all ten digits long for k from 0 to 9999.
std::string account_code(int k) { return std::to_string(4300000000LL + k); }

// Line i of the journal; the same values go to both stores.
struct JournalLine {
  std::string fecha;  // stored form, 2013: "B3mmdd"
  std::string cuenta, asiento, descripcion, tipo, referencia;
  double importe = 0;
};

JournalLine line_at(int i) {
  JournalLine l;
  // Line i goes to account i % 10000 as that account's n-th line. The month spreads n evenly over
  // the year. With 100 lines per account, n=0 falls in month 1, n=50 in month 7 and n=99 in month
  // 12.
  const int k = i % kAccounts, n = i / kAccounts;  // n-th line of account k
  // max(1, ...) avoids a division by zero when there are fewer than 10,000 lines. min(month, 12)
  // below clamps the extra lines when kLines is not a multiple of 10,000. Days stay within 1 to
  // 28, valid in every month.
  const int month = 1 + n * 12 / std::max(1, kLines / kAccounts), day = 1 + (i / 7) % 28;
  char buf[32];
  std::snprintf(buf, sizeof buf, "B3%02d%02d", std::min(month, 12), day);
  l.fecha = std::string(buf);
  l.cuenta = account_code(k);
  // Each pair of consecutive lines shares an entry number, and numbers wrap after 999,999.
  std::snprintf(buf, sizeof buf, "%06d", (i / 2) % 1000000);
  l.asiento = std::string(buf);
  // Only lines with i % 10000 == 17 are marked, so 1,000,000 lines hold 100 marked lines, all in
  // account 4300000017.
  l.descripcion = (i % kMarkedEvery == 17 ? "FACTURA RECTIFICATIVA " : "Factura ") + std::to_string(i);
  l.tipo = std::string(i % 2 ? "2" : "1");
  // Odd lines are credits (tipo "2") with negative amounts; even lines are debits. The size runs
  // from 1.00 to 1000.99. For example, i=12345 gives -124.45.
  l.importe = (i % 2 ? -1.0 : 1.0) * (static_cast<double>(i % 100000) / 100.0 + 1.0);
  l.referencia = "REF" + std::to_string(i % 50000);
  return l;
}

struct Results {
  bench::RoundTimes ours, theirs;
  // Keyed by workload name. Each pair holds the line count and amount sum from that side's last
  // round.
  std::map<std::string, std::pair<int, double>> ours_check, theirs_check;  // lines, amounts
};

Results& results() {
  static Results r;
  return r;
}

struct Stores {
  Company ours;
  sqlite3* db = nullptr;
  std::string db_dir;
  std::unique_ptr<Stmt> extract, search;
  LinkState sqlite_state;  // where SQLite's rows become records
};

Stores& stores() {
  static Stores s;
  return s;
}

void fill() {
  Stores& st = stores();
  st.ours = make_company();
  // The journal table is opened only to read its definition and file paths, then closed before its
  // data file is rewritten.
  LinkState& s = st.ours.e->state();
  // The record file written whole; its index is built from it at the next
  // opening of the company's tables.
  comprobar_empresa(s);
  const int tablas[] = {tabla::kApuntes};
  abrir_tablas_empresa(s, tablas);
  // A copy, so the definition stays usable after cerrar_tablas.
  const TableDefinition def = value_or_raise(Tabla(TableNo{tabla::kApuntes}))->def;
  const std::string data = value_or_raise(Tabla(TableNo{tabla::kApuntes}))->ruta_datos, index = value_or_raise(Tabla(TableNo{tabla::kApuntes}))->ruta_indice;
  cerrar_tablas(s, false);
  process_index_engine().forget_files();

  std::fprintf(stderr, "writing %d journal lines over %d accounts...\n", kLines, kAccounts);
  check(sqlite3_open((st.ours.dir + "/journal.db").c_str(), &st.db), st.db, "open");
  // Neither a rollback journal nor syncing is needed for a database that is filled once and thrown
  // away.
  exec(st.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  exec(st.db, "CREATE TABLE extra(fecha TEXT, cuenta TEXT, asiento TEXT, descripcion TEXT, tipo TEXT, "
              "importe REAL, punteo TEXT, diario TEXT, moneda TEXT, cambio REAL, valor REAL, canal TEXT, "
              "usuario TEXT, grabacion TEXT, referencia TEXT)");
  exec(st.db, "BEGIN");
  // The literal values are those laid into every record below, so both stores hold the same
  // punteo, diario, moneda, canal, usuario and grabacion.
  Stmt insert(st.db, "INSERT INTO extra VALUES(?,?,?,?,?,?,'0','1','0',0,0,'000','99','B30101',?)");
  Slots slots;
  prepare_slots(def, slots);
  // Pads each field with spaces to its byte width and cuts longer values. For example, "1" in a
  // three-byte field becomes "1  ".
  const auto lay = [&](int field, const std::string& v) {
    std::string& slot = slots[static_cast<std::size_t>(def.position_of(field))];
    slot.assign(static_cast<std::size_t>(def.field(FieldNo{def.position_of(field)}).bytes), ' ');
    slot.replace(0, std::min(v.size(), slot.size()), v.substr(0, slot.size()));
  };
  // trunc replaces the company's data file, so it holds exactly the kLines records written here.
  std::ofstream out(data, std::ios::binary | std::ios::trunc);
  std::string rec;
  for (int i = 0; i < kLines; ++i) {
    const JournalLine l = line_at(i);
    lay(1, l.fecha);
    lay(2, l.cuenta);
    lay(3, l.asiento);
    lay(4, l.descripcion);
    lay(5, l.tipo);
    // The amount goes in as number text without the space padding that lay applies.
    slots[static_cast<std::size_t>(def.position_of(6))] = plain_number_text(l.importe);
    lay(7, "0");
    lay(8, "1");
    lay(11, "0");
    lay(14, "000");
    lay(15, "99");
    lay(20, "B30101");
    lay(22, l.referencia);
    encode_record(def, slots, rec);
    out << rec;
    insert.text(1, l.fecha).text(2, l.cuenta).text(3, l.asiento).text(4, l.descripcion).text(5, l.tipo);
    insert.num(6, l.importe).text(7, l.referencia).run();
  }
  out.close();
  exec(st.db, "COMMIT");
  exec(st.db, "CREATE INDEX extra_cuenta ON extra(cuenta, fecha); ANALYZE");
  // Removing the index file makes the next opening build it from the records just written.
  std::filesystem::remove(index);
  std::fprintf(stderr, "building our index from the records...\n");
  // This one open and close builds the index now, outside the timed rounds.
  abrir_tablas_empresa(s, tablas);
  cerrar_tablas(s, false);
  // The window sum runs in the same (fecha, rowid) order as the rows, so column 16 is the balance
  // after each line. rowid breaks ties between same-date lines in insertion order.
  st.extract = std::make_unique<Stmt>(
      st.db, "SELECT rowid, fecha, cuenta, asiento, descripcion, tipo, importe, punteo, diario, moneda, cambio, "
             "valor, canal, usuario, grabacion, referencia, "
             "SUM(importe) OVER (ORDER BY fecha, rowid ROWS UNBOUNDED PRECEDING) "
             "FROM extra WHERE cuenta = ? ORDER BY fecha, rowid");
  // The constant 0 in column 16 keeps this statement's columns aligned with the extract's, so
  // add_record serves both. The search's balance is computed in the loop instead.
  st.search = std::make_unique<Stmt>(
      st.db, "SELECT rowid, fecha, cuenta, asiento, descripcion, tipo, importe, punteo, diario, moneda, cambio, "
             "valor, canal, usuario, grabacion, referencia, 0 "
             "FROM extra WHERE descripcion LIKE ?");
}

// SQLite's row as the ExtractoClass our reader makes; `balance`: the
// running balance after it.
void add_record(Stmt& q, LinkState& s, double balance) {
  namespace x = rec::extracto;
  sqlite3_stmt* st = q.st;
  RecordRef r = make_record(RecordClass::Extracto);
  const double importe = sqlite3_column_double(st, 6);
  const std::string fecha = q.col_text(1), tipo = q.col_text(5);
  r->set(x::Cuenta, Variant(q.col_text(2)));
  r->set(x::Fecha, Variant(convertir_fecha(fecha)));
  r->set(x::Asiento, Variant(q.col_text(3)));
  r->set(x::Descripcion, Variant(q.col_text(4)));
  r->set(x::TIPO, Variant(tipo));
  r->set(x::Importe, Variant(importe));
  r->set(x::Diario, Variant(q.col_text(8)));
  r->set(x::Punteo, Variant(leading_value(q.col_text(7))));
  r->set(x::Canal, Variant(q.col_text(12)));
  r->set(x::Referencia, Variant(q.col_text(15)));
  r->set(x::Moneda, Variant(q.col_text(9)));
  r->set(x::CambioMoneda, Variant(sqlite3_column_double(st, 10)));
  r->set(x::ValorEnMoneda, Variant(sqlite3_column_double(st, 11)));
  r->set(x::Usuario, Variant(q.col_text(13)));
  r->set(x::FechaGrabacion, Variant(q.col_text(14)));
  r->set(x::Saldo, Variant(balance));
  const bool debit = tipo == "1";
  r->set(x::Debe, Variant(debit ? importe : 0.0));
  r->set(x::Haber, Variant(debit ? 0.0 : -importe));
  r->set(x::REGISTRO, Variant(static_cast<std::int32_t>(sqlite3_column_int64(st, 0))));
  s.collection(ResultSet::Extracto).add(Variant(ObjectRef(r)));
}

// Lines and the sum of the amounts of the extract collection.
std::pair<int, double> collected(LinkState& s) {
  std::pair<int, double> out{0, 0.0};
  for (const Variant& v : s.collection(ResultSet::Extracto).items()) {
    const auto& r = static_cast<const RecordObject&>(*v.to_object());
    ++out.first;
    out.second += r.at(rec::extracto::Importe).to_double();
  }
  return out;
}

// 37·q mod 10,000 stays below 10,000 for q up to 199, so the 200 accounts are distinct. For
// example, q=3 gives 4300000111.
std::string extract_account(int q) { return account_code((q * 37) % kAccounts); }

void add(std::pair<int, double>& into, std::pair<int, double> v) {
  into.first += v.first;
  into.second += v.second;
}

void BM_Extract_Ours(benchmark::State& state) {
  Enlace& e = *stores().ours.e;
  for (auto _ : state) {
    std::pair<int, double> sum{0, 0};
    const double t = bench::seconds([&] {
      for (int pass = 0; pass < kExtractPasses; ++pass) {
        for (int q = 0; q < kExtractsPerPass; ++q) {
          e.call("LeerExtracto", {Variant(extract_account(q))});
          // Only the first pass is summed, because later passes repeat the same 200 accounts.
          if (pass == 0) add(sum, collected(e.state()));
        }
      }
    });
    results().ours["extract"].push_back(t);
    results().ours_check["extract"] = sum;
  }
}

void BM_Extract_SQLite(benchmark::State& state) {
  Stores& st = stores();
  LinkState& s = st.sqlite_state;
  for (auto _ : state) {
    std::pair<int, double> sum{0, 0};
    const double t = bench::seconds([&] {
      for (int pass = 0; pass < kExtractPasses; ++pass) {
        for (int q = 0; q < kExtractsPerPass; ++q) {
          // The collection is cleared before each account, so it holds only that account's lines,
          // as our call returns.
          s.collection(ResultSet::Extracto).clear();
          st.extract->text(1, extract_account(q));
          while (st.extract->row()) add_record(*st.extract, s, sqlite3_column_double(st.extract->st, 16));
          st.extract->done();
          if (pass == 0) add(sum, collected(s));
        }
      }
    });
    results().theirs["extract"].push_back(t);
    results().theirs_check["extract"] = sum;
  }
}

// One call scans the whole journal. The check is taken from the collection it leaves.
void BM_Search_Ours(benchmark::State& state) {
  Enlace& e = *stores().ours.e;
  for (auto _ : state) {
    const double t = bench::seconds(
        [&] { e.call("BuscarDescripcion", {Variant("rectificativa"), Variant(true)}); });
    results().ours["search"].push_back(t);
    results().ours_check["search"] = collected(e.state());
  }
}

void BM_Search_SQLite(benchmark::State& state) {
  Stores& st = stores();
  LinkState& s = st.sqlite_state;
  for (auto _ : state) {
    const double t = bench::seconds([&] {
      s.collection(ResultSet::Extracto).clear();
      double balance = 0;
      st.search->text(1, "%rectificativa%");
      while (st.search->row()) {
        // The balance is rounded after each addition and runs in the order the scan returns rows.
        balance = redondear(balance + sqlite3_column_double(st.search->st, 6));
        add_record(*st.search, s, balance);
      }
      st.search->done();
    });
    results().theirs["search"].push_back(t);
    results().theirs_check["search"] = collected(s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Filling and building the index happen once, before registration, so neither counts in any
  // round.
  fill();
  const int rounds = bench::rounds_from_env("EXTRACT_BENCH_ROUNDS");
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Extract_Ours", round, BM_Extract_Ours);
    bench::register_round("BM_Extract_SQLite", round, BM_Extract_SQLite);
    bench::register_round("BM_Search_Ours", round, BM_Search_Ours);
    bench::register_round("BM_Search_SQLite", round, BM_Search_SQLite);
  }
  benchmark::RunSpecifiedBenchmarks();
  const Results& r = results();
  std::printf("\n%-52s %10s %10s %7s\n", "workload (median of the rounds)", "ours", "sqlite", "ratio");
  // Integer division: 1,000,000 / 10,000 gives 100 lines per account.
  const int per_account = kLines / kAccounts;
  char what[96];
  std::snprintf(what, sizeof what, "extract of one account of %d lines (us)", per_account);
  // A round's median seconds divided by 1,000 extracts, times 1e6, gives microseconds per extract.
  // For example, 0.5 s gives 500 us.
  const double extracts = kExtractPasses * kExtractsPerPass;
  const double eo = bench::median_of(r.ours, "extract"), et = bench::median_of(r.theirs, "extract");
  std::printf("%-52s %10.1f %10.1f %7.3f\n", what, eo / extracts * 1e6, et / extracts * 1e6,
              et > 0 ? eo / et : 0.0);
  bench::print_round_ratios(52, "  ratio of each round", r.ours, r.theirs, "extract");
  std::snprintf(what, sizeof what, "description search over %d lines (ms)", kLines);
  const double so = bench::median_of(r.ours, "search"), sq = bench::median_of(r.theirs, "search");
  std::printf("%-52s %10.1f %10.1f %7.3f\n", what, so * 1e3, sq * 1e3, sq > 0 ? so / sq : 0.0);
  bench::print_round_ratios(52, "  ratio of each round", r.ours, r.theirs, "search");
  bool agree = true;
  for (const char* name : {"extract", "search"}) {
    // A --benchmark_filter may have run one side only.
    if (!r.ours_check.count(name) || !r.theirs_check.count(name)) continue;
    const auto a = r.ours_check.at(name), b = r.theirs_check.at(name);
    std::printf("%-52s %10d %10d\n", (std::string(name) + ": lines").c_str(), a.first, b.first);
    std::printf("%-52s %10.2f %10.2f\n", (std::string(name) + ": sum of amounts").c_str(), a.second, b.second);
    // The tolerance is 0.005 per line plus one more, so 100 lines allow 0.505 and an empty result
    // still allows 0.005.
    agree = agree && a.first == b.first && std::abs(a.second - b.second) < 0.005 * (1 + a.first);
  }
  if (!agree) std::printf("the two stores did not find the same lines\n");
  std::printf(
      "\nsqlite: extract on an index on (cuenta, fecha) with SUM() OVER as the running balance;\n"
      "search by LIKE '%%rectificativa%%' over the table. Both sides build the same ExtractoClass\n"
      "records into an extract collection.\n");
  Stores& st = stores();
  // Both statements are finalized before sqlite3_close, which fails while prepared statements
  // remain.
  st.extract.reset();
  st.search.reset();
  sqlite3_close(st.db);
  remove_company(st.ours);
  benchmark::Shutdown();
  // The process exits with 1 when the two stores found different lines.
  return agree ? 0 : 1;
}
