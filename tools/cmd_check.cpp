// brivane check COMPANY: the books audit, and with --repair its mending. Opening the company rolls back a
// posting or cancellation that a stopped writer left half-done; then every
// derived figure is compared with what it derives from.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "entries/books_check.h"
#include "index_rebuild.h"
#include "json_output.h"
#include "link/link_lifecycle.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/index_file.h"
#include "store/record_file.h"
#include "store/write_unit.h"

namespace brivane::tool {
namespace {

// Local time as "YYYYMMDD-HHMMSS", used to name the repair folder; two repairs within the same
// second get the same folder name.
std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// Copies `path` into `backup` (made on first use); false after printing why.
bool keep_copy(const std::string& path, const std::string& backup) {
  // The folder is created on every call, so it comes into being with the first copy and later
  // calls find it there.
  if (!create_folders(backup)) {
    std::fprintf(stderr, "brivane check: cannot make the folder %s\n", backup.c_str());
    return false;
  }
  const std::size_t slash = path.find_last_of('/');
  // Only the file's own name is kept: "/d/EXTRA01.BVD" is copied to backup/EXTRA01.BVD, and a path
  // with no slash is used whole.
  const std::string copy = join_path(backup, slash == std::string::npos ? path : path.substr(slash + 1));
  if (!copy_file(path, copy)) {
    std::fprintf(stderr, "brivane check: cannot copy %s to %s; nothing repaired\n", path.c_str(), copy.c_str());
    return false;
  }
  return true;
}

// The damage the opening of the company's tables found (record_file.h
// AveriaTabla), one finding per table; the set must be open.
std::vector<std::string> damaged_tables() {
  // An empty AveriaTabla text means the table opened without damage; every non-empty text becomes
  // one finding prefixed "damaged: ".
  std::vector<std::string> out;
  for (int n : {tabla::kPlan, tabla::kApuntes, tabla::kDatos, tabla::kIva, tabla::kCartera, tabla::kPresupuestos,
                tabla::kCostes, tabla::kPlanAlternativo, tabla::kAnalitica}) {
    if (!AveriaTabla(TableNo{n}).empty()) out.push_back("damaged: " + AveriaTabla(TableNo{n}));
  }
  return out;
}

// --repair: the totals set to their lines in one unit, then every index
// rebuilt; each file copied into `backup` before it changes. False after
// printing why when the repair could not be done (what was done is in
// `repaired`).
bool repair_books(Enlace& e, std::vector<std::string>& repaired, std::string& backup) {
  LinkState& s = e.state();
  const std::string folder = s.carpeta_empresa, code = s.codigo_empresa;
  // The backup folder name is fixed before any copy is made; it is cleared at the end when nothing
  // was copied, so callers print no folder.
  backup = join_path(folder, "repair-" + timestamp());
  bool copied = false;
  try {
    WriteUnit unit;
    // Every change between begin and commit belongs to one write unit; an exception thrown before
    // commit jumps to the catch and the commit is skipped.
    raise_if_failed(unit.begin(folder, code, durable_units()));
    comprobar_empresa(s);
    raise_if_failed(AbrirTablasEmpresa(s.company_place(), 1));
    // Totals are computed from the records, so a table with missing or cut records stops the whole
    // repair before anything is copied or changed.
    if (const std::vector<std::string> damaged = damaged_tables(); !damaged.empty()) {
      // Records are missing or cut: nothing to set totals from. The copies
      // kept in an earlier repair folder, or a backup, hold them.
      for (const std::string& d : damaged) std::fprintf(stderr, "brivane check: %s\n", d.c_str());
      std::fprintf(stderr,
                   "brivane check: nothing repaired: put back a copy of the damaged files (brivane reindex "
                   "rebuilds an index from the records that remain)\n");
      // The tables are closed on this early return, as on the others below, so the link is not
      // left holding them open.
      cerrar_tablas(s, false);
      return false;
    }
    // Each table whose totals disagree has its data file copied once, however many of its totals
    // differ; the company file is added only when the company's debit or credit totals disagree.
    const BooksDifferences d = books_differences(s.archivo_empresa);
    std::vector<std::string> to_copy;
    for (const TotalDifference& t : d.totals) {
      const std::string& path = value_or_raise(Tabla(TableNo{t.table}))->ruta_datos;
      if (std::find(to_copy.begin(), to_copy.end(), path) == to_copy.end()) to_copy.push_back(path);
    }
    if (!d.company_totals_agree()) to_copy.push_back(s.archivo_empresa);
    for (const std::string& path : to_copy) {
      if (!keep_copy(path, backup)) {
        cerrar_tablas(s, false);
        return false;
      }
      copied = true;
    }
    // repair_totals returns one description per change; these become the "repaired: ..." lines and
    // the JSON "repaired" array.
    repaired = repair_totals(s.archivo_empresa);
    cerrar_tablas(s, false);
    // The commit comes after the tables are closed, so every file changed in the unit has been
    // written out first.
    raise_if_failed(unit.commit());
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane check: the totals could not be repaired, nothing changed: %s (error %u)\n",
                 err.description().c_str(), err.number());
    // Nothing is reported as repaired, since the failed unit changed nothing.
    repaired.clear();
    return false;
  }

  // The indexes, rebuilt from the records with no index file held open.
  process_index_engine().release_all();
  set_message_echo(false);
  bool ok = true;
  // Record files are those ending in the company code plus ".BVD"; for code 01 that matches
  // EXTRA01.BVD and every other table file of the company.
  for (const std::string& name : list_matching(folder, "*" + code + ".BVD")) {
    const std::string record_path = join_path(folder, name);
    const std::string index = index_path_of(record_path);
    // An index file is copied only when file_size reports a non-zero size; an absent or empty
    // index is rebuilt without a copy.
    if (file_size(index)) {
      if (!keep_copy(index, backup)) return false;
      copied = true;
    }
    std::string message;
    // A failed rebuild is printed and marks the repair as failed, but the loop goes on to the
    // remaining files.
    switch (rebuild_index(record_path, "", message)) {
      case RebuildResult::Rebuilt: repaired.push_back("index rebuilt: " + index); break;
      case RebuildResult::Skipped: break;
      case RebuildResult::Failed:
        std::fprintf(stderr, "brivane check: %s\n", message.c_str());
        ok = false;
        break;
    }
  }
  set_message_echo(true);
  if (!copied) backup.clear();
  return ok;
}

}  // namespace

int cmd_check(int argc, char** argv) {
  const char* usage =
      "usage: brivane check COMPANY [--repair] [--json]\n\n"
      "Audits a company's books and prints each finding, or \"clean\":\n"
      "  - every period total of every account, summary account and cost centre\n"
      "    equals the sum of its live lines; the company's debit and credit totals\n"
      "    equal the sums of the journal;\n"
      "  - every entry balances (debit equals credit in base currency);\n"
      "  - no two VAT-book records share a series and an order number;\n"
      "  - every index file of the company is sound;\n"
      "  - no record file ends in a partial record, and no index names more records\n"
      "    than its record file holds (such a table is reported as damaged and its\n"
      "    books are not checked; a partial last record of zeros or blanks is cut\n"
      "    off when the table opens, with a message).\n"
      "Opening the company first rolls back a posting or cancellation that a\n"
      "stopped program left half-done, as any opening does.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a\n"
      "company code.\n"
      "  --repair first sets every period total and the company's debit and credit\n"
      "           totals that disagree to the sums of their lines (as one unit: a stop\n"
      "           leaves all of them changed or none), then rebuilds every index of the\n"
      "           company from its records; each file is copied first into a folder\n"
      "           \"repair-YYYYMMDD-HHMMSS\" beside the company's files. Then checks.\n"
      "  --json   one JSON document: {\"company\", \"clean\", \"findings\": [...]}\n"
      "           (with --repair also \"repaired\": [...] and \"backup\")\n\n"
      "Exit status: 0 clean, 1 findings (or the company cannot be opened), 2 bad usage.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  bool json = false, repair = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") json = true;
    else if (a == "--repair") repair = true;
    else if (a.size() > 1 && a[0] == '-') return usage_error("check", ("unknown option " + a).c_str());
    else positional.push_back(a);
  }
  if (positional.size() != 1) return usage_error("check", "needs COMPANY");
  auto e = open_company("check", positional[0]);
  if (!e) return 1;
  LinkState& s = e->state();

  std::vector<std::string> repaired;
  std::string backup;
  // A repair that could not be done exits 1 before the audit; what it printed on stderr says why.
  if (repair && !repair_books(*e, repaired, backup)) return 1;

  std::vector<std::string> findings;
  try {
    // The audit opens the tables anew, also after --repair, which closed them when it finished.
    comprobar_empresa(s);
    raise_if_failed(AbrirTablasEmpresa(s.company_place(), 1));
    findings = damaged_tables();
    if (findings.empty()) {  // the books are read only from sound files
      findings = comprobar_libros(s.archivo_empresa);
      // The entry-balance findings come after the totals findings, in that order, in the output.
      for (std::string& f : comprobar_asientos()) findings.push_back(std::move(f));
    }
    cerrar_tablas(s, false);
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane check: %s (error %u)\n", err.description().c_str(), err.number());
    return 1;
  }
  // The index integrity check reads the company's ".BVC" files after the tables are closed, and
  // runs even when tables were reported as damaged.
  for (const std::string& name : list_matching(s.carpeta_empresa, "*" + s.codigo_empresa + ".BVC")) {
    const std::string path = join_path(s.carpeta_empresa, name);
    for (const std::string& p : integrity_check(path).problems) findings.push_back(name + ": " + p);
  }

  if (json) {
    JsonDocument doc;
    doc["company"] = s.archivo_empresa;
    doc["clean"] = findings.empty();
    doc["findings"] = findings;
    if (repair) {
      doc["repaired"] = repaired;
      doc["backup"] = backup;
    }
    print_json(doc);
  } else {
    for (const std::string& r : repaired) std::printf("repaired: %s\n", r.c_str());
    if (!backup.empty()) std::printf("copies of the changed files: %s\n", backup.c_str());
  }
  // In JSON mode nothing more is printed, but the exit status still follows the findings.
  if (json) {
  } else if (findings.empty()) {
    std::printf("%s: clean\n", s.archivo_empresa.c_str());
  } else {
    for (const std::string& f : findings) std::printf("%s\n", f.c_str());
    std::printf("%s: %zu finding%s\n", s.archivo_empresa.c_str(), findings.size(), findings.size() == 1 ? "" : "s");
  }
  return findings.empty() ? 0 : 1;
}

}  // namespace brivane::tool
