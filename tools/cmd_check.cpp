// brivane check COMPANY: the books audit. Opening the company rolls back a
// posting or cancellation that a stopped writer left half-done; then every
// derived figure is compared with what it derives from.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "entries/books_check.h"
#include "json_output.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "store/company_tables.h"
#include "store/index_file.h"

namespace brivane::tool {

int cmd_check(int argc, char** argv) {
  const char* usage =
      "usage: brivane check COMPANY [--json]\n\n"
      "Audits a company's books and prints each finding, or \"clean\":\n"
      "  - every period total of every account, summary account and cost centre\n"
      "    equals the sum of its live lines; the company's debit and credit totals\n"
      "    equal the sums of the journal;\n"
      "  - every entry balances (debit equals credit in base currency);\n"
      "  - no two VAT-book records share a series and an order number;\n"
      "  - every index file of the company is sound.\n"
      "Opening the company first rolls back a posting or cancellation that a\n"
      "stopped program left half-done, as any opening does.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a\n"
      "company code.\n"
      "  --json   one JSON document: {\"company\", \"clean\", \"findings\": [...]}\n\n"
      "Exit status: 0 clean, 1 findings (or the company cannot be opened), 2 bad usage.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") json = true;
    else if (a.size() > 1 && a[0] == '-') return usage_error("check", ("unknown option " + a).c_str());
    else positional.push_back(a);
  }
  if (positional.size() != 1) return usage_error("check", "needs COMPANY");
  auto e = open_company("check", positional[0]);
  if (!e) return 1;
  LinkState& s = e->state();

  std::vector<std::string> findings;
  try {
    comprobar_empresa(s);
    AbrirTablasEmpresa(s.company_place(), 1);
    findings = comprobar_libros(s.archivo_empresa);
    for (std::string& f : comprobar_asientos()) findings.push_back(std::move(f));
    cerrar_tablas(s, false);
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane check: %s (error %u)\n", err.description().c_str(), err.number());
    return 1;
  }
  for (const std::string& name : list_matching(s.carpeta_empresa, "*" + s.codigo_empresa + ".BVC")) {
    const std::string path = join_path(s.carpeta_empresa, name);
    for (const std::string& p : integrity_check(path).problems) findings.push_back(name + ": " + p);
  }

  if (json) {
    JsonDocument doc;
    doc["company"] = s.archivo_empresa;
    doc["clean"] = findings.empty();
    doc["findings"] = findings;
    print_json(doc);
  } else if (findings.empty()) {
    std::printf("%s: clean\n", s.archivo_empresa.c_str());
  } else {
    for (const std::string& f : findings) std::printf("%s\n", f.c_str());
    std::printf("%s: %zu finding%s\n", s.archivo_empresa.c_str(), findings.size(), findings.size() == 1 ? "" : "s");
  }
  return findings.empty() ? 0 : 1;
}

}  // namespace brivane::tool
