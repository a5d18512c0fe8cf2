/*
 * Runs a multi-process soak test against two freshly created companies, then audits what ended up
 * on disk. run_soak installs the reference data, builds the companies with create_company and
 * forks Worker processes. Until a shared deadline, each worker draws weighted random operations:
 * posting, cancelling and reading entries, extracts, chart lookups, and creating parties and
 * accounts. Each worker logs what it did and what went wrong to its own file. After every worker
 * has ended or been killed, read_worker folds those files into per-company Journals. check_company
 * then compares each journal with the live table records, and check_indexes compares every index
 * file with the records it indexes; problems become strings in the SoakReport instead of stopping
 * the run.
 */
#include "entries/soak.h"

#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "automation/enlace.h"
#include "entries/books_check.h"
#include "link/link_lifecycle.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/index_file.h"
#include "store/installation.h"
#include "store/record_file.h"
#include "store/table_definition.h"
#include "store/table_reader_keys.h"

namespace brivane::testing_support {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// kKinds and kWeights are parallel arrays. kWeights[k] is the relative weight of kKinds[k], and
// the switch in Worker::run maps the same index to its operation. The weights sum to 100, so a
// post is drawn about 34% of the time and a cancel about 8%. done_, the count loop and the switch
// all assume exactly seven kinds.
constexpr const char* kKinds[] = {"post", "cancel", "entries", "extract", "chart", "party", "account"};
constexpr int kWeights[] = {34, 8, 14, 12, 12, 10, 10};

// The two link objects of one company: one posts and creates, the other
// reads (so that a read entry never mixes with one being built).
struct Company {
  std::string name;
  std::shared_ptr<Enlace> writer, reader;
};

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, so a
// worker that wrote no file adds nothing to the journals.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Strips only trailing blanks, which is the padding the tables add to fixed-width fields. Tabs and
// leading blanks stay.
std::string trimmed(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// Field number k of the current record of table n, trailing blanks removed.
std::string field(int n, int k) {
  // position_of maps the field number k to its index in slots, so callers pass field numbers
  // rather than slot positions.
  const TableEntry& t = *value_or_raise(Tabla(TableNo{n}));
  return trimmed(t.slots[static_cast<std::size_t>(t.def.position_of(k))]);
}

// Tells whether the record currently loaded in table n has not been cancelled; the scans in
// check_company use it to skip cancelled records.
bool live_record(int n) {
  const auto& b = value_or_raise(Tabla(TableNo{n}))->buffer;
  return !RegistroAnulado(std::string_view(b.data(), b.size()));
}

void open_tables(const Company& c) {
  comprobar_empresa(c.writer->state());
  // Tables are opened through the writer's state only, so every table read in check_company and
  // create_company goes through that link object.
  raise_if_failed(AbrirTablasEmpresa(c.writer->state().company_place(), 1));
}

// Creates company `name` through AbrirEmpresa's "/C" and opens it on two
// link objects.
Company create_company(const std::string& name) {
  Company c{name, create_enlace(), create_enlace()};
  // args[1], the option string, is reused below as the first argument of the plain AbrirEmpresa
  // calls on the writer and the reader. Each link object therefore makes its own opening.
  std::vector<Variant> args{Variant(name), Variant("/C /A:13 /N:12000")};
  c.writer->invoke("AbrirEmpresa", InvokeKind::Method, args);
  c.writer->call("AbrirEmpresa", {args[1], Variant("")});
  c.reader->call("AbrirEmpresa", {args[1], Variant("")});
  // The accounts the entries use; the cost account carries analytic lines.
  open_tables(c);
  // Four accounts: the customer, sales and tax accounts carry flag "0", and 6000001 carries "1".
  // The two AñadirAnalitica calls in post rely on 6000001 having that flag.
  for (const auto& [code, analytic] : {std::pair{"4300001", "0"}, std::pair{"7000001", "0"},
                                       std::pair{"4770000", "0"}, std::pair{"6000001", "1"}}) {
    TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kPlan}));
    // The slots are prepared afresh for each account, before any of its fields are set.
    prepare_slots(t.def, t.slots);
    *value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{1})) = code;
    // The code is padded with blanks to ten characters, so "4300001" is stored with three trailing
    // blanks. field() trims them again, which lets check_company match stored codes against the
    // journal's.
    value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{1}))->resize(10, ' ');
    *value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{2})) = "Cuenta de la prueba";
    *value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{t.def.position_of(6)})) = analytic;
    // A non-positive result from AltaRegistro aborts the setup with an exception, since every
    // posted entry needs all four accounts.
    if (value_or_raise(AltaRegistro(TableNo{tabla::kPlan})) <= 0) throw std::runtime_error("account " + std::string(code) + " not created");
  }
  cerrar_tablas(c.writer->state(), false);
  return c;
}

// ---------------------------------------------------------------- workers

class Worker {
 public:
  // In a forked child, companies is that process's own copy of the parent's vector. Each worker
  // also gets its own seed and output file.
  Worker(std::vector<Company>& companies, int id, unsigned seed, Clock::time_point deadline, fs::path out)
      : companies_(companies), id_(id), rng_(seed), deadline_(deadline), out_(std::move(out)) {}

  // Never returns. When the deadline passes, the child writes its counts and then its buffered log
  // to out_, and exits with 0 only if the stream is still good. Using _exit keeps the child from
  // running the parent's exit handlers and static destructors.
  [[noreturn]] void run() {
    set_message_echo(false);
    std::discrete_distribution<int> pick(std::begin(kWeights), std::end(kWeights));
    // Each pass runs one operation. An operation already under way when the deadline passes still
    // runs to completion.
    while (Clock::now() < deadline_) {
      const int kind = pick(rng_);
      // The company is drawn uniformly, independently of the kind.
      const int c = static_cast<int>(rng_() % companies_.size());
      try {
        switch (kind) {
          case 0: post(c); break;
          case 1: cancel(c); break;
          case 2: walk(c); break;
          case 3: extract(c); break;
          case 4: chart(c); break;
          case 5: party(c); break;
          case 6: account(c); break;
        }
        // Counts only draws that returned normally. A post whose GrabarAsiento answered nonzero
        // still counts, and so does a cancel that fell back to posting.
        ++done_[kind];
      } catch (const AutomationError& e) {
        // Automation errors are reported with their number, description and the company. Any other
        // exception is reported with the kind only.
        finding(std::string(kKinds[kind]) + " on " + companies_[static_cast<std::size_t>(c)].name +
                " raised " + std::to_string(e.number()) + " " + e.description());
      } catch (const std::exception& e) {
        finding(std::string(kKinds[kind]) + " raised " + e.what());
      }
    }
    std::ofstream f(out_);
    for (int k = 0; k < 7; ++k) f << "count " << kKinds[k] << " " << done_[k] << "\n";
    f << log_.str();
    f.close();
    _exit(f ? 0 : 1);
  }

 private:
  Company& co(int c) { return companies_[static_cast<std::size_t>(c)]; }
  // Newlines are replaced because read_worker parses the file one record per line. A multi-line
  // finding would otherwise produce lines that start with stray words.
  void finding(const std::string& text) {
    std::string one = text;
    for (char& ch : one) {
      if (ch == '\n') ch = ' ';
    }
    // read_worker cuts the first eight characters ("finding "), so the report receives "worker N:
    // text".
    log_ << "finding worker " << id_ << ": " << one << "\n";
  }

  void apunte(Enlace& e, const char* cuenta, int tipo, double importe) {
    e.call("AñadirApunte", {Variant(cuenta), Variant("Soak"), Variant(static_cast<std::uint8_t>(tipo)),
                            Variant(importe), Variant("1"), Variant(std::int16_t{0}), Variant("000"),
                            Variant(""), Variant(""), Variant("")});
  }

  // Each entry has the same shape, which check_whole and check_company expect. There are four
  // lines: 161 of type 1 against 100 + 21 + 40 = 161 of type 2. There is also one VAT record (base
  // 100, total 121), one portfolio item of 161, and two analytic lines of 25 + 15 = 40, which is
  // the 6000001 amount.
  void post(int c) {
    Enlace& e = *co(c).writer;
    e.let("Fecha", {Variant("15/03/13")});
    e.let("Número", {Variant("")});
    // The number is read right after Número is set empty. It is logged as "drawn" before posting,
    // so check_company can spot the same number handed to two posts, even across workers.
    const std::string number = e.state().numero_trabajo;
    log_ << "drawn " << c << " " << number << "\n";
    apunte(e, "4300001", 1, 161);
    apunte(e, "7000001", 2, 100);
    apunte(e, "4770000", 2, 21);
    apunte(e, "6000001", 2, 40);
    // The invoice reference is unique per worker. Worker 3's second invoice, for example, is
    // "S3-2".
    e.call("AñadirIVA", {Variant("4300001"), Variant("4770000"),
                         Variant("S" + std::to_string(id_) + "-" + std::to_string(++invoices_)),
                         Variant("05/03/13"), Variant("01"), Variant("S"), Variant(100.0), Variant(121.0)});
    e.call("AñadirCartera", {Variant("15/04/13"), Variant("4300001"), Variant("CA"), Variant("Soak"),
                             Variant(161.0)});
    e.call("AñadirAnalitica", {Variant("6000001"), Variant("CC01"), Variant(""), Variant(std::uint8_t{1}),
                               Variant(25.0), Variant("1")});
    e.call("AñadirAnalitica", {Variant("6000001"), Variant("CC02"), Variant(""), Variant(std::uint8_t{1}),
                               Variant(15.0), Variant("1")});
    const std::int16_t r = e.call("GrabarAsiento").to_int16();
    // On a nonzero answer the number is not recorded as posted. Any lines left behind then show up
    // in check_company as "posted by no worker".
    if (r != 0) {
      finding("GrabarAsiento of entry " + number + " answered " + std::to_string(r));
      return;
    }
    log_ << "posted " << c << " " << number << "\n";
    // live_ has two slots, one per company, matching the two companies run_soak creates.
    live_[static_cast<std::size_t>(c)].push_back(number);
  }

  void cancel(int c) {
    auto& mine = live_[static_cast<std::size_t>(c)];
    // With nothing of its own to cancel, the worker posts instead so the draw still does work.
    if (mine.empty()) return post(c);
    // Only this worker's own live entries are picked, so workers never cancel each other's
    // entries. The number is removed before AnularAsiento, so even if the call throws it is never
    // picked again.
    const std::size_t i = rng_() % mine.size();
    const std::string number = mine[i];
    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
    co(c).writer->call("AnularAsiento", {Variant("15/03/13"), Variant(number)});
    // Logged only when AnularAsiento returned without throwing.
    log_ << "cancelled " << c << " " << number << "\n";
  }

  // The entry the reader holds is whole: what every posted entry has.
  void check_whole(int c, const char* how) {
    const LinkState& s = co(c).reader->state();
    const int lines = s.count(ResultSet::Apuntes), vat = s.count(ResultSet::Iva);
    const int items = s.count(ResultSet::Cartera), analytic = s.count(ResultSet::Analitica);
    // Expects exactly the counts post produces: 4 lines, 1 VAT record, 1 portfolio item and 2
    // analytic lines.
    if (lines != 4 || vat != 1 || items != 1 || analytic != 2) {
      finding(std::string(how) + " read entry " + s.numero_trabajo + " of " + co(c).name + " with " +
              std::to_string(lines) + " lines, " + std::to_string(vat) + " VAT, " + std::to_string(items) +
              " portfolio and " + std::to_string(analytic) + " analytic lines");
    }
  }

  void walk(int c) {
    Enlace& e = *co(c).reader;
    LinkState& s = e.state();
    // The working date and number are cleared before each read. If the date is still empty
    // afterwards, nothing was read, for example in a company with no entries yet.
    s.fecha_trabajo.clear();
    s.numero_trabajo.clear();
    e.call("LeerUltimoAsiento");
    if (!s.fecha_trabajo.empty()) check_whole(c, "LeerUltimoAsiento");
    s.fecha_trabajo.clear();
    s.numero_trabajo.clear();
    e.call("LeerPrimerAsiento");
    long previous = -1;
    // Walks at most 25 entries from the first. The walk stops when the number fails to increase,
    // which is reported as a finding, or when LeerProximoAsiento leaves the number unchanged,
    // which is taken as the end.
    for (int step = 0; step < 25 && !s.fecha_trabajo.empty(); ++step) {
      check_whole(c, "LeerProximoAsiento");
      // strtol gives 0 for a non-numeric number. Going from entry 7 to 7, or from 7 to 3, is
      // reported.
      const long number = std::strtol(s.numero_trabajo.c_str(), nullptr, 10);
      if (number <= previous) {
        finding("LeerProximoAsiento went from entry " + std::to_string(previous) + " to " + s.numero_trabajo);
        break;
      }
      previous = number;
      const std::string before = s.numero_trabajo;
      e.call("LeerProximoAsiento");
      if (s.numero_trabajo == before) break;
    }
  }

  void extract(int c) {
    // Only checks that reading the extract of 4300001 does not raise; the result is ignored.
    co(c).reader->call("LeerExtracto",
                       {Variant("4300001"), Variant(""), Variant(""), Variant(std::int32_t{2})});
  }

  void chart(int c) {
    // Setup created 4300001 and 4770000, so the pattern "4*" must match at least one account.
    if (!co(c).reader->call("LeerPlan", {Variant("4*")}).to_bool()) finding("LeerPlan of 4* found nothing");
  }

  // Codes of seven digits: the worker, then its sequence.
  std::string next_code(const char* group) {
    char code[16];
    // The code is the group, then the worker id, then a four-digit sequence. With group "43",
    // worker 2 and a 15th call it is "4320015". The code has seven digits only while the id is one
    // digit. The sequence is shared by party and account and wraps after 9999.
    std::snprintf(code, sizeof code, "%s%d%04d", group, id_, ++codes_ % 10000);
    return code;
  }

  void party(int c) {
    const std::string code = next_code("43");
    // A code is logged only when CrearDatos answered true. check_company then expects exactly one
    // live party record with it.
    if (co(c).writer->call("CrearDatos", {Variant(code)}).to_bool()) {
      log_ << "party " << c << " " << code << "\n";
    } else {
      finding("CrearDatos of " + code + " answered false");
    }
  }

  // Works like party, but on the chart: the code is logged only when CrearCuenta answered true,
  // and check_company expects exactly one live account record with it.
  void account(int c) {
    const std::string code = next_code("62");
    if (co(c).writer->call("CrearCuenta", {Variant(code), Variant("Soak")}).to_bool()) {
      log_ << "account " << c << " " << code << "\n";
    } else {
      finding("CrearCuenta of " + code + " answered false");
    }
  }

  std::vector<Company>& companies_;
  int id_;
  std::mt19937 rng_;
  Clock::time_point deadline_;
  fs::path out_;
  // Completed draws per kind, indexed like kKinds.
  std::uint64_t done_[7] = {};
  // Per company, the numbers this worker posted and has not yet cancelled.
  std::vector<std::string> live_[2];
  int invoices_ = 0, codes_ = 0;
  // The whole log stays in memory until run writes it. A worker that is killed or crashes leaves
  // no file, and its journal is lost.
  std::ostringstream log_;
};

// ---------------------------------------------------------------- checks

// What the workers said they did, per company.
struct Journal {
  // Counts how often each number was drawn. More than once means two posts were handed the same
  // number.
  std::map<std::string, int> drawn;  // number -> times drawn
  std::set<std::string> posted, cancelled;
  std::set<std::string> parties, accounts;
};

// Reads three line forms: "count kind n" adds to the operation totals, "finding text" goes to the
// report, and "what company value" goes to that company's journal. Lines with an out-of-range
// company index are skipped.
void read_worker(const fs::path& file, std::vector<Journal>& journals, SoakReport& report) {
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string what;
    l >> what;
    if (what == "count") {
      std::string kind;
      std::uint64_t n = 0;
      l >> kind >> n;
      report.operations[kind] += n;
      continue;
    }
    if (what == "finding") {
      report.findings.push_back(line.substr(8));
      continue;
    }
    std::size_t c = 0;
    std::string value;
    l >> c >> value;
    if (c >= journals.size()) continue;
    Journal& j = journals[c];
    if (what == "drawn") ++j.drawn[value];
    else if (what == "posted") j.posted.insert(value);
    else if (what == "cancelled") j.cancelled.insert(value);
    else if (what == "party") j.parties.insert(value);
    else if (what == "account") j.accounts.insert(value);
  }
}

// First reports numbers drawn more than once. Then it counts the live records of the lines, VAT,
// party and chart tables by their key fields, and holds those counts against what the workers said
// they posted, cancelled and created.
void check_company(const Company& c, const Journal& j, SoakReport& report) {
  auto finding = [&](const std::string& text) { report.findings.push_back(c.name + ": " + text); };
  for (const auto& [number, n] : j.drawn) {
    if (n > 1) finding("entry number " + number + " drawn " + std::to_string(n) + " times");
  }
  open_tables(c);
  std::map<std::string, int> lines, vat, orders, parties, accounts;
  std::map<std::string, std::set<std::string>> analytic;
  // Records are numbered from 1. A record that cannot be read aborts the whole check with an
  // exception.
  for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{tabla::kApuntes})); ++r) {
    if (!LeerRegistro(TableNo{tabla::kApuntes}, RecordNo{r}).ok()) throw std::runtime_error("record not read");
    if (!live_record(tabla::kApuntes)) continue;
    // Lines are grouped by field 3 as the entry number. A non-empty field 18 is an analytic
    // number, and each one maps to the set of entries using it.
    const std::string number = field(tabla::kApuntes, 3);
    ++lines[number];
    const std::string a = field(tabla::kApuntes, 18);
    if (!a.empty()) analytic[a].insert(number);
  }
  for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{tabla::kIva})); ++r) {
    if (!LeerRegistro(TableNo{tabla::kIva}, RecordNo{r}).ok()) throw std::runtime_error("record not read");
    if (!live_record(tabla::kIva)) continue;
    ++vat[field(tabla::kIva, 8)];
    // The pair of fields 10 and 12, joined with "/", must be unique across live VAT records; field
    // 8 is the entry number.
    ++orders[field(tabla::kIva, 10) + "/" + field(tabla::kIva, 12)];
  }
  for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{tabla::kDatos})); ++r) {
    if (!LeerRegistro(TableNo{tabla::kDatos}, RecordNo{r}).ok()) throw std::runtime_error("record not read");
    if (live_record(tabla::kDatos)) ++parties[field(tabla::kDatos, 1)];
  }
  for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{tabla::kPlan})); ++r) {
    if (!LeerRegistro(TableNo{tabla::kPlan}, RecordNo{r}).ok()) throw std::runtime_error("record not read");
    if (live_record(tabla::kPlan)) ++accounts[field(tabla::kPlan, 1)];
  }
  for (const std::string& number : j.posted) {
    const int n = lines.count(number) ? lines.at(number) : 0;
    const int v = vat.count(number) ? vat.at(number) : 0;
    // A cancelled entry must have no live lines or VAT records. Any other posted entry must have
    // exactly 4 lines and 1 VAT record.
    if (j.cancelled.count(number)) {
      if (n != 0 || v != 0) finding("cancelled entry " + number + " still has " + std::to_string(n) + " lines");
    } else if (n != 4 || v != 1) {
      finding("entry " + number + " has " + std::to_string(n) + " of its 4 lines and " + std::to_string(v) +
              " VAT records");
    }
  }
  // Every entry number with live lines counts toward live_entries. A number that no worker logged
  // as posted is reported.
  for (const auto& [number, n] : lines) {
    ++report.live_entries;
    if (!j.posted.count(number)) finding("entry " + number + " (" + std::to_string(n) + " lines) posted by no worker");
  }
  for (const auto& [order, n] : orders) {
    if (n > 1) finding("VAT order number " + order + " held by " + std::to_string(n) + " records");
  }
  for (const auto& [a, entries] : analytic) {
    if (entries.size() > 1) finding("analytic number " + a + " in " + std::to_string(entries.size()) + " entries");
  }
  for (const std::string& code : j.parties) {
    // operator[] yields 0 for a code with no live record, so an absent party is reported as
    // present 0 times.
    if (parties[code] != 1) finding("party " + code + " present " + std::to_string(parties[code]) + " times");
  }
  for (const std::string& code : j.accounts) {
    if (accounts[code] != 1) finding("account " + code + " present " + std::to_string(accounts[code]) + " times");
  }
  // Runs the book and entry checks on top of the journal comparison.
  for (const std::string& p : comprobar_libros(c.writer->state().archivo_empresa)) finding(p);
  for (const std::string& p : comprobar_asientos()) finding(p);
  cerrar_tablas(c.writer->state(), false);
}

using IndexEntry = std::tuple<int, std::string, std::uint32_t>;  // key, stored value, record

// The definition of the record file `stem` (EXTRA01 -> EXTRA.BVA, or the
// file's own name for a table of no company).
std::optional<TableDefinition> definition_of(const fs::path& prog, const std::string& stem) {
  // Tries the stem as given and then without its last two characters: EXTRA01 first tries
  // EXTRA01.BVA, then EXTRA.BVA. Names match case-insensitively, and the first definition that
  // parses wins.
  for (const std::string& name : {stem, stem.size() > 2 ? stem.substr(0, stem.size() - 2) : stem}) {
    for (const fs::directory_entry& d : fs::directory_iterator(prog)) {
      const std::string file = d.path().filename().string();
      if (file.size() != name.size() + 4 || file.substr(file.size() - 4) != ".BVA") continue;
      if (strcasecmp(file.substr(0, name.size()).c_str(), name.c_str()) != 0) continue;
      TableDefinition def;
      if (parse_definition(read_file(d.path()), def).ok()) return def;
    }
  }
  return std::nullopt;
}

// Every index file under `data`: its structure sound, and its entries
// those of the live records of its record file.
void check_indexes(const fs::path& prog, const fs::path& data, SoakReport& report) {
  // Walks all files under data recursively. Each .BVC index is paired with the .BVD record file of
  // the same stem.
  for (const fs::directory_entry& d : fs::recursive_directory_iterator(data)) {
    const fs::path index = d.path();
    if (index.extension() != ".BVC") continue;
    ++report.index_files;
    // The structural integrity check runs even when no definition or record file is found; only
    // the comparison is skipped then.
    for (const std::string& p : integrity_check(index.string()).problems) {
      report.findings.push_back(index.string() + ": " + p);
    }
    fs::path records = index;
    records.replace_extension(".BVD");
    const std::optional<TableDefinition> def = definition_of(prog, index.stem().string());
    if (!def || !fs::exists(records)) continue;
    CacheBudget budget;
    std::int16_t st = 0;
    std::unique_ptr<IndexFile> f = IndexFile::open(index.string(), budget, nullptr, st);
    if (!f || f->begin(false) != 0) {
      report.findings.push_back(index.string() + ": does not open (" + std::to_string(st) + ")");
      continue;
    }
    // Only keys known to both the definition and the index header are compared.
    const int keys = std::min<int>(def->key_count, f->header().key_count);
    const std::uint32_t m = f->layout().key_length;
    std::multiset<IndexEntry> expected, actual;
    const std::string bytes = read_file(records);
    // The record file is read as fixed-length slices. A trailing partial slice is ignored. Record
    // numbers are 1-based, so the third slice is record 3.
    for (std::size_t r = 0; (r + 1) * def->record_length <= bytes.size(); ++r) {
      const char* rec = bytes.data() + r * def->record_length;
      if (is_cancelled(rec, def->record_length)) continue;
      const auto values = record_key_values(*def, rec);
      for (int k = 1; k <= keys; ++k) {
        // Each key value is converted with the index's key length, so expected entries compare
        // byte-for-byte with the stored keys.
        expected.emplace(k, std::string(bvc::stored_key(values[static_cast<std::size_t>(k - 1)], m)),
                         static_cast<std::uint32_t>(r + 1));
      }
    }
    bool readable = true;
    // Walks each key's tree in order. Any failed page read stops the whole comparison and marks
    // the index unreadable.
    for (int k = 1; k <= keys && readable; ++k) {
      TreePos p;
      readable = f->tree().first(k, p).ok();
      while (readable && p) {
        TreeEntry e;
        readable = f->tree().entry(p, e).ok();
        if (readable) actual.emplace(k, std::string(e.key), e.record);
        readable = readable && f->tree().next(p, p).ok();
      }
    }
    // The transaction opened with begin(false) is only read from, so it is aborted.
    f->abort();
    ++report.indexes_compared;
    if (!readable) {
      report.findings.push_back(index.string() + ": a page could not be read");
    } else if (expected != actual) {
      std::size_t missing = 0, extra = 0;
      // Tallies each element of expected that actual holds fewer times, and each element of actual
      // that expected holds fewer times.
      for (const IndexEntry& e : expected) missing += actual.count(e) < expected.count(e);
      for (const IndexEntry& e : actual) extra += expected.count(e) < actual.count(e);
      report.findings.push_back(index.string() + ": differs from its records (" + std::to_string(missing) +
                                " entries missing, " + std::to_string(extra) + " not from a live record)");
    }
  }
}

}  // namespace

SoakReport run_soak(const SoakOptions& options) {
  SoakReport report;
  const fs::path& root = options.root;
  fs::create_directories(root / "config");
  fs::create_directories(root / "data");
  fs::create_directories(root / "workers");
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  set_message_echo(false);
  // check_indexes later reads the prog and datos trees created here.
  raise_if_failed(install_reference((root / "prog").string(), (root / "datos").string()));
  std::vector<Company> companies;
  companies.push_back(create_company("SoakUno"));
  companies.push_back(create_company("SoakDos"));

  // The deadline is fixed before forking, so every worker stops at the same moment.
  const Clock::time_point deadline = Clock::now() + options.duration;
  std::vector<pid_t> workers;
  for (int k = 0; k < options.processes; ++k) {
    const pid_t child = fork();
    // A failed fork stops further spawning; workers already started keep running and are still
    // collected.
    if (child < 0) {
      report.findings.push_back("fork failed");
      break;
    }
    if (child == 0) {
      // The child never returns from run, so only the parent reaches push_back. The seed is
      // options.seed * 7919 + k, which differs for each worker of one run.
      Worker(companies, k + 1, options.seed * 7919u + static_cast<unsigned>(k), deadline,
             root / "workers" / std::to_string(k + 1))
          .run();
    }
    workers.push_back(child);
  }
  // All workers share one grace limit of 60 seconds after the deadline, polled every 50 ms. A
  // worker collected late gets no extra time.
  const Clock::time_point give_up = deadline + std::chrono::seconds(60);
  for (std::size_t k = 0; k < workers.size(); ++k) {
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(workers[k], &status, WNOHANG)) == 0 && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A worker still running at the limit is killed and reaped so that no child is left behind.
    if (done == 0) {
      ::kill(workers[k], SIGKILL);
      ::waitpid(workers[k], &status, 0);
      report.findings.push_back("worker " + std::to_string(k + 1) + " still ran a minute after the deadline");
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      report.findings.push_back("worker " + std::to_string(k + 1) + " ended with status " + std::to_string(status));
    }
  }

  // Journals are read only after every worker has been reaped, so each file is complete or absent.
  std::vector<Journal> journals(companies.size());
  for (std::size_t k = 0; k < workers.size(); ++k) {
    read_worker(root / "workers" / std::to_string(k + 1), journals, report);
  }
  for (std::size_t c = 0; c < companies.size(); ++c) check_company(companies[c], journals[c], report);
  for (Company& c : companies) {
    cerrar_tablas(c.writer->state(), true);
    cerrar_tablas(c.reader->state(), true);
  }
  // Clearing the vector releases the link objects before the index files are read directly.
  companies.clear();
  check_indexes(root / "prog", root / "datos", report);
  return report;
}

}  // namespace brivane::testing_support
