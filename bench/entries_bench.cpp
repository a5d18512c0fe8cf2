// Reading every entry of the journal in entry order, against SQLite
// reading the same rows.
//
// Both stores are first filled with the same sales entries (sales_books.h:
// three journal lines and one VAT-book line each), ours posted through the
// link object, SQLite's one transaction per entry. ENTRIES_BENCH_COUNT=n
// sets how many (default 100,000; filling takes a few minutes).
//
// Ours: LeerPrimerAsiento, then LeerProximoAsiento until the reader finds
// no further entry, through the link object as a client walks the books;
// after each read the entry's lines are taken from the builder's
// collections (the sum of the journal amounts, without their signs, and
// of the VAT bases is the checksum).
//
// SQLite: the entries walked in (date, number) order on the journal's
// (fecha, asiento) index; for each, the journal lines, VAT-book lines,
// portfolio items and analytic lines of that date and number selected on
// their (fecha, asiento) indexes, as our reader makes its four passes, and
// built into the same record objects through the same add operations; the
// same checksum.
//
// Rounds (bench/rounds.h): ENTRIES_BENCH_ROUNDS=n, or BENCH_ROUNDS=n.
#include "sales_books.h"

#include "entries/entry_builder.h"
#include "link/link_lifecycle.h"

namespace {

// Reads ENTRIES_BENCH_COUNT. An unset, non-numeric or non-positive value falls back to 100,000,
// since atoi returns 0 for text like "abc" and "-5" fails the > 0 test.
int count_from_env() {
  const char* n = std::getenv("ENTRIES_BENCH_COUNT");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}
// Set during static initialization, before main runs, so fill, the per-entry report and the
// checksum tolerance all use the same count.
const int kCount = count_from_env();

// What one walk of a store yields. main compares the two stores' walks, so both walks must count
// entries and sum amounts the same way.
struct Walk {
  int entries = 0;
  double checksum = 0;
};

// The lines the builder holds now, added to `w`.
void take_lines(LinkState& s, Walk& w) {
  // Counts one entry per call, so it must run exactly once for each entry the walk reaches. The
  // absolute value keeps an entry's opposite-signed journal lines from cancelling out in the
  // checksum.
  ++w.entries;
  for (const Variant& v : s.collection(ResultSet::Apuntes).items()) {
    // Every item of the Apuntes and Iva collections is taken to be a RecordObject.
    const auto& r = static_cast<const RecordObject&>(*v.to_object());
    w.checksum += std::abs(r.at(rec::apunte::Importe).to_double());
  }
  for (const Variant& v : s.collection(ResultSet::Iva).items()) {
    const auto& r = static_cast<const RecordObject&>(*v.to_object());
    w.checksum += r.at(rec::iva::Base).to_double();
  }
}

Walk walk_ours(Enlace& e) {
  Walk w;
  LinkState& s = e.state();
  // The working date and number are cleared first, so an empty date after LeerPrimerAsiento means
  // the books hold no entry and the loop never runs.
  s.fecha_trabajo.clear();
  s.numero_trabajo.clear();
  e.call("LeerPrimerAsiento");
  while (!s.fecha_trabajo.empty()) {
    take_lines(s, w);
    // The position is copied before the next read, because LeerProximoAsiento overwrites
    // fecha_trabajo and numero_trabajo.
    const std::string fecha = s.fecha_trabajo, numero = s.numero_trabajo;
    e.call("LeerProximoAsiento");
    // The walk stops if the next read leaves the position unchanged or empties the date. Without
    // this test the last entry would be counted again on every pass.
    if (s.fecha_trabajo == fecha && s.numero_trabajo == numero) break;
  }
  return w;
}

// One statement walks the distinct entries. The other four are bound to each entry's date and
// number in turn, then reset for the next entry.
struct SqliteReader {
  Stmt entries, lines, vat, due, analytic;
};

SqliteReader make_reader(sqlite3* db) {
  // IF NOT EXISTS leaves any portfolio or analytic table the books already have untouched, so the
  // due and analytic statements can always be prepared. Each index is on (fecha, asiento), which
  // is exactly the equality that statement filters on.
  exec(db, "CREATE TABLE IF NOT EXISTS efect(fecha_vto TEXT, cuenta TEXT, cartera TEXT, notas TEXT, "
           "importe REAL, fecha_apunte TEXT, marca TEXT, fecha TEXT, asiento TEXT)");
  exec(db, "CREATE INDEX IF NOT EXISTS efect_k ON efect(fecha, asiento)");
  exec(db, "CREATE TABLE IF NOT EXISTS anali(cuenta TEXT, codanali TEXT, descripcion TEXT, "
           "tipo TEXT, importe REAL, diario TEXT, fecha TEXT, asiento TEXT)");
  exec(db, "CREATE INDEX IF NOT EXISTS anali_k ON anali(fecha, asiento)");
  SqliteReader r;
  // DISTINCT collapses the several journal lines of an entry into one (fecha, asiento) pair. ORDER
  // BY yields entries in date-then-number order, the order our reader walks.
  r.entries = Stmt(db, "SELECT DISTINCT fecha, asiento FROM extra ORDER BY fecha, asiento");
  r.lines = Stmt(db, "SELECT cuenta, descripcion, tipo, importe, diario, punteo, canal, referencia, notas "
                     "FROM extra WHERE fecha = ? AND asiento = ?");
  r.vat = Stmt(db, "SELECT cliente, cuenta_iva, factura, fecha_factura, tipo, srtc, base, total, "
                   "prorrata, nombre, nif, orden, clave, referencia, serie, fecha_cobro, medio_cobro, "
                   "desc_medio, cuota_prorrata, retencion, regimen, liquido, sii_codigo, "
                   "sii_descripcion, sii_id, sii_factura, sii_rectificativa, sii_periodo "
                   "FROM iva01 WHERE fecha = ? AND asiento = ?");
  r.due = Stmt(db, "SELECT fecha_vto, cuenta, cartera, notas, importe, fecha_apunte, marca "
                   "FROM efect WHERE fecha = ? AND asiento = ?");
  r.analytic = Stmt(db, "SELECT cuenta, codanali, descripcion, importe FROM anali "
                        "WHERE fecha = ? AND asiento = ?");
  return r;
}

Walk walk_sqlite(SqliteReader& r, LinkState& s) {
  Walk w;
  // The entries statement stays on its current row while the four per-entry statements run on the
  // same connection.
  while (r.entries.row()) {
    const std::string fecha = r.entries.col_text(0), asiento = r.entries.col_text(1);
    // Each entry's adds start from this call, so take_lines sees only that entry's lines, as it
    // does after each read on our side.
    limpiar_asiento(s);
    r.lines.text(1, fecha).text(2, asiento);
    while (r.lines.row()) {
      // The column indexes follow the SELECT list of r.lines: 0 is cuenta and 8 is notas. tipo is
      // narrowed to uint8 and punteo to int16, the types ApunteArgs takes.
      ApunteArgs a{.cuenta = r.lines.col_text(0),
                   .descripcion = r.lines.col_text(1),
                   .tipo = static_cast<std::uint8_t>(sqlite3_column_int(r.lines.st, 2)),
                   .importe = sqlite3_column_double(r.lines.st, 3),
                   .diario = r.lines.col_text(4),
                   .punteo = Variant(static_cast<std::int16_t>(sqlite3_column_int(r.lines.st, 5))),
                   .canal = r.lines.col_text(6),
                   .referencia = r.lines.col_text(7),
                   .notas = r.lines.col_text(8)};
      anadir_apunte(s, a);
    }
    // done resets the statement and clears its bindings, so the next entry's bind of fecha and
    // asiento starts on a fresh statement.
    r.lines.done();
    r.vat.text(1, fecha).text(2, asiento);
    while (r.vat.row()) {
      IvaLeido v;
      v.cuenta_cliente_proveedor = r.vat.col_text(0);
      v.cuenta_iva = r.vat.col_text(1);
      v.factura = r.vat.col_text(2);
      v.fecha_factura = r.vat.col_text(3);
      v.tipo_iva = r.vat.col_text(4);
      v.srtc = r.vat.col_text(5);
      v.base = sqlite3_column_double(r.vat.st, 6);
      v.total = sqlite3_column_double(r.vat.st, 7);
      // Columns 0 to 27 follow the order of the iva01 SELECT. prorrata is narrowed to uint8 and
      // the retention percentage to float.
      v.prorata_leida = static_cast<std::uint8_t>(sqlite3_column_int(r.vat.st, 8));
      v.titulo = r.vat.col_text(9);
      v.nif = r.vat.col_text(10);
      v.numero_orden = r.vat.col_text(11);
      v.clave_operacion = r.vat.col_text(12);
      v.referencia = r.vat.col_text(13);
      v.serie_facturas = r.vat.col_text(14);
      v.fecha_cobro = r.vat.col_text(15);
      v.medio_cobro = r.vat.col_text(16);
      v.descripcion_medio_cobro = r.vat.col_text(17);
      v.cuota_prorrata = sqlite3_column_double(r.vat.st, 18);
      v.porc_retencion = static_cast<float>(sqlite3_column_double(r.vat.st, 19));
      v.regimen_especial = r.vat.col_text(20);
      v.liquido = sqlite3_column_double(r.vat.st, 21);
      v.codigo_sii = r.vat.col_text(22);
      v.descripcion_sii = r.vat.col_text(23);
      v.id_sii = r.vat.col_text(24);
      v.factura_60 = r.vat.col_text(25);
      v.rectificativa_dua = r.vat.col_text(26);
      v.periodo_presentacion = r.vat.col_text(27);
      anadir_iva_leido(s, v);
    }
    r.vat.done();
    r.due.text(1, fecha).text(2, asiento);
    while (r.due.row()) {
      anadir_cartera(s, CarteraArgs{.fecha_vencimiento = r.due.col_text(0),
                                    .cuenta = r.due.col_text(1),
                                    .cartera = r.due.col_text(2),
                                    .notas = r.due.col_text(3),
                                    .importe = sqlite3_column_double(r.due.st, 4),
                                    .fecha_apunte = r.due.col_text(5),
                                    .marca = r.due.col_text(6)});
    }
    r.due.done();
    r.analytic.text(1, fecha).text(2, asiento);
    while (r.analytic.row()) {
      anadir_analitica(s, AnaliticaArgs{.cuenta_contable = r.analytic.col_text(0),
                                        .cuenta_analitica = r.analytic.col_text(1),
                                        .descripcion = r.analytic.col_text(2),
                                        .importe = sqlite3_column_double(r.analytic.st, 3)});
    }
    r.analytic.done();
    // The working date and number are left as our reader leaves them after a read, so the builder
    // state matches before the lines are taken.
    s.fecha_trabajo = fecha;
    s.numero_trabajo = asiento;
    take_lines(s, w);
  }
  // The reset lets the next round walk again from the first entry.
  r.entries.done();
  return w;
}

// Each store gets its own company. sqlite_state is a separate LinkState, so building records from
// SQLite's rows never touches our company's link state.
struct Stores {
  Company ours;
  Company sqlite_company;
  std::unique_ptr<SqliteBooks> books;
  std::unique_ptr<SqliteReader> reader;
  LinkState sqlite_state;  // the builder SQLite's rows are added to
};

struct Results {
  std::vector<double> ours, theirs;
  Walk ours_walk, theirs_walk;
};

// Function-local statics shared by the benchmark bodies and main. main reads the times and the
// last walks after all rounds have run.
Results& results() {
  static Results r;
  return r;
}

Stores& stores() {
  static Stores s;
  return s;
}

// Both stores receive the same kCount entries, indexed by i, with progress printed every 10,000.
// The reader is prepared only after posting, on the books' own connection.
void fill() {
  Stores& st = stores();
  st.ours = make_company("entries-ours");
  std::fprintf(stderr, "posting %d entries into our books...\n", kCount);
  for (int i = 0; i < kCount; ++i) {
    post_ours(st.ours, i);
    if ((i + 1) % 10000 == 0) std::fprintf(stderr, "  %d\n", i + 1);
  }
  st.sqlite_company = make_company("entries-sqlite");
  st.books = make_sqlite(st.sqlite_company.dir + "/books.db", st.sqlite_company);
  std::fprintf(stderr, "posting %d entries into SQLite...\n", kCount);
  for (int i = 0; i < kCount; ++i) post_sqlite(*st.books, st.sqlite_company, i);
  st.reader = std::make_unique<SqliteReader>(make_reader(st.books->db));
}

// One iteration is one full walk of the books. Its seconds go into the round times, and its Walk
// replaces the previous one for the final comparison.
void BM_Read_Ours(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const Walk w = walk_ours(*stores().ours.e);
    results().ours.push_back(seconds_since(t0));
    results().ours_walk = w;
    state.counters["entries"] = w.entries;
  }
}

void BM_Read_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The same sqlite_state builder is reused in every round. walk_sqlite resets it before each
    // entry.
    const Walk w = walk_sqlite(*stores().reader, stores().sqlite_state);
    results().theirs.push_back(seconds_since(t0));
    results().theirs_walk = w;
    state.counters["entries"] = w.entries;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Filling runs before any benchmark is registered, so none of its minutes count toward a round.
  fill();
  const int rounds = bench::rounds_from_env("ENTRIES_BENCH_ROUNDS");
  // Within each round the two walks are registered one after the other, so both stores run under
  // similar conditions.
  for (int round = 1; round <= rounds; ++round) {
    bench::register_round("BM_Read_Ours", round, BM_Read_Ours);
    bench::register_round("BM_Read_SQLite", round, BM_Read_SQLite);
  }
  std::fprintf(stderr, "reading every entry of each store, %d rounds...\n", rounds);
  benchmark::RunSpecifiedBenchmarks();
  const Results& r = results();
  std::printf("\n%-44s %10s %10s %7s\n", "workload (median of the rounds)", "ours", "sqlite", "ratio");
  const double ours = median(r.ours), theirs = median(r.theirs);
  // The table is printed only when both medians are positive.
  if (ours > 0 && theirs > 0) {
    char what[64];
    std::snprintf(what, sizeof what, "every entry of %d, in order (s)", kCount);
    std::printf("%-44s %10.3f %10.3f %7.3f\n", what, ours, theirs, ours / theirs);
    // Converts seconds per walk to microseconds per entry. For example, 30 s over 100,000 entries
    // gives 300 us.
    std::printf("%-44s %10.2f %10.2f\n", "per entry (us)", ours / kCount * 1e6, theirs / kCount * 1e6);
    bench::print_round_ratios(44, "ratio of each round", r.ours, r.theirs);
  }
  std::printf("%-44s %10d %10d\n", "entries read", r.ours_walk.entries, r.theirs_walk.entries);
  std::printf("%-44s %10.2f %10.2f\n", "checksum (amounts and bases)", r.ours_walk.checksum,
              r.theirs_walk.checksum);
  // The tolerance grows with the count: 0.005 per entry, or 500 for 100,000 entries. This lets
  // sums accumulated in different orders differ slightly.
  if (r.ours_walk.entries != r.theirs_walk.entries ||
      std::abs(r.ours_walk.checksum - r.theirs_walk.checksum) > 0.005 * kCount) {
    std::printf("the two stores did not read the same entries\n");
  }
  std::printf(
      "\nsqlite: entries walked on the journal's (fecha, asiento) index; per entry its journal,\n"
      "VAT-book, portfolio and analytic rows selected on their indexes and built into the same\n"
      "record objects through the same add operations.\n");
  Stores& st = stores();
  // The reader's statements go first. The db handle is copied before books is destroyed, so it can
  // still be closed afterwards.
  st.reader.reset();
  sqlite3* db = st.books->db;
  st.books.reset();
  sqlite3_close(db);
  remove_company(st.sqlite_company);
  remove_company(st.ours);
  benchmark::Shutdown();
  return 0;
}
