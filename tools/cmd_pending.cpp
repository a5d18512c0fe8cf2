// brivane pending COMPANY: the invoices of the company's VAT book with what
// remains to be paid or collected of each under the cash-basis criterion
// (the amount TotalPendiente returns for each).
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "companies/dates.h"
#include "json_output.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "portfolio/cash_basis_book.h"
#include "text_columns.h"

namespace brivane::tool {

int cmd_pending(int argc, char** argv) {
  const char* usage =
      "usage: brivane pending COMPANY [--account A] [--all] [--json]\n\n"
      "Lists the invoices of the company's VAT book that are not fully paid or\n"
      "collected: account, invoice number, invoice date, the invoice's amount and\n"
      "what remains pending after the settlement lines of its payments (what\n"
      "TotalPendiente returns).\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a\n"
      "company code.\n"
      "  --account A  only the invoices of account A\n"
      "  --all        the settled invoices too\n"
      "  --json       an array of invoices: cuenta, factura, fecha_factura, importe,\n"
      "               pendiente\n\n"
      "Exit status: 0 done, 1 the company cannot be opened or read, 2 bad usage.\n";
  // When wants_help reports a help request the command ends with status 0 before any other
  // argument is looked at.
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  std::string account;
  bool json = false, all = false;
  // Options and COMPANY may come in any order; a lone "-" is taken as positional because the
  // option test needs at least two characters.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--account") {
      // "--account" as the last argument has no value to take, so it is a usage error rather than
      // an empty account filter.
      if (i + 1 >= argc) return usage_error("pending", "missing value for --account");
      account = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("pending", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  // Exactly one positional is accepted; none and two or more are both rejected.
  if (positional.size() != 1) return usage_error("pending", "needs COMPANY");
  auto e = open_company("pending", positional[0]);
  // A null result from open_company ends the command with status 1 before anything is printed.
  if (!e) return 1;

  JsonDocument out = JsonDocument::array();
  // The total adds only the invoices that are shown; with --all the settled ones are shown but add
  // zero.
  double total = 0;
  std::size_t shown = 0;
  try {
    LinkState& s = e->state();
    comprobar_empresa(s);
    for (const FacturaPendiente& f : facturas_pendientes(s, account)) {
      // The test is an exact comparison with zero, so an invoice is hidden only when nothing at
      // all remains pending.
      if (!all && f.pendiente == 0) continue;
      ++shown;
      total += f.pendiente;
      // The date is converted once here and used by both the JSON and the text output.
      const std::string fecha = convertir_fecha_larga(f.fecha_factura);
      if (json) {
        // Adding 0.0 turns a negative zero into positive zero, so a settled invoice never shows as
        // -0 in the JSON.
        out.push_back({{"cuenta", f.cuenta},
                       {"factura", f.factura},
                       {"fecha_factura", fecha},
                       {"importe", f.importe + 0.0},
                       {"pendiente", f.pendiente + 0.0}});
        // JSON rows are only collected here; the array is printed once after the loop, so a
        // failure part way leaves stdout empty in JSON mode.
        continue;
      }
      // Text rows are printed as they are read, so when an error is raised later the rows already
      // printed stay on stdout while the summary line is never printed.
      std::printf("%s %s %s %12s %12s\n", column(f.cuenta, 12).c_str(),
                  column(f.factura, 20).c_str(), fecha.c_str(), money(f.importe).c_str(),
                  money(f.pendiente).c_str());
    }
  } catch (const AutomationError& err) {
    // The exit status is 1 for any automation error, whether raised by comprobar_empresa or while
    // reading the invoices.
    std::fprintf(stderr, "brivane pending: %s (error %u)\n", err.description().c_str(),
                 err.number());
    return 1;
  }
  if (json) {
    print_json(out);
  } else {
    // The plural follows the count: 1 gives "1 invoice", 0 or 2 give "invoices".
    std::printf("%zu invoice%s, %s pending\n", shown, shown == 1 ? "" : "s", money(total).c_str());
  }
  return 0;
}

}  // namespace brivane::tool
