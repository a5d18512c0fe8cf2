// brivane chart: the accounts of a company's chart with their fifteen
// period totals, as a client reads them through LeerPlan.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "json_output.h"
#include "text_columns.h"
#include "platform/automation_error.h"

namespace brivane::tool {
namespace {

// Column labels for the fifteen period totals, in the order of the period index 0 to 14 passed to
// PlanDebe and PlanHaber.
const char* const kPeriods[15] = {"APERTURA", "ENERO",   "FEBRERO",   "MARZO",   "ABRIL",
                                  "MAYO",     "JUNIO",   "JULIO",     "AGOSTO",  "SEPTIEMBRE",
                                  "OCTUBRE",  "NOVIEMBRE", "DICIEMBRE", "REGULARIZ", "CIERRE"};




}  // namespace

int cmd_chart(int argc, char** argv) {
  const char* usage =
      "usage: brivane chart COMPANY [PATTERN] [--level LEVEL] [--title TITLE] [--csv|--json]\n\n"
      "Prints the accounts of the company's chart that PATTERN selects (default \"*\",\n"
      "every account) with their debit (D) and credit (H) totals of the fifteen periods:\n"
      "opening, January to December, regularisation and closing.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a company\n"
      "code. PATTERN is an account code, several separated by commas, or a pattern with\n"
      "* (any run), ? (any character), # (a digit), [..] and [!..] (a character of or\n"
      "not of a list). LEVEL and TITLE are patterns of the level and the title.\n"
      "  --csv   one line per account, comma-separated, with a header line\n"
      "  --json  an array of accounts: cuenta, titulo, nivel, and debe and haber as\n"
      "          arrays of the fifteen period totals\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  std::string level, title;
  bool csv = false, json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Either flag sets only its own switch; giving both is rejected once every argument has been
    // read.
    if (a == "--csv" || a == "--json") {
      (a == "--csv" ? csv : json) = true;
    } else if (a == "--level" || a == "--title") {
      // The value is taken from the next argument with ++i, so it is never read as a positional or
      // an option even if it starts with "--".
      if (i + 1 >= argc) return usage_error("chart", ("missing value for " + a).c_str());
      (a == "--level" ? level : title) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage_error("chart", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (csv && json) return usage_error("chart", "--csv and --json exclude each other");
  if (positional.empty()) return usage_error("chart", "missing COMPANY");
  if (positional.size() > 2) return usage_error("chart", "too many arguments");
  // A second positional is the account pattern; with only COMPANY every account is selected.
  const std::string pattern = positional.size() > 1 ? positional[1] : "*";

  auto e = open_company("chart", positional[0]);
  if (!e) return 1;
  std::int32_t n = 0;
  try {
    // LeerPlan selects the accounts, and ContadorPlan then tells how many; the accounts are
    // addressed from 1 to n in the calls below.
    e->call("LeerPlan", {Variant(pattern), Variant(level), Variant(title)});
    n = e->get("ContadorPlan").to_int32();
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane chart: %s (error %u)\n", err.description().c_str(), err.number());
    return 1;
  }

  // Each total is one server call per account, side and period, so every account costs 30 calls
  // for its totals.
  auto total = [&](const char* side, std::int32_t i, int p) {
    return e->call(side, {Variant(i), Variant(static_cast<std::int32_t>(p))}).to_double();
  };
  if (json) {
    JsonDocument accounts = JsonDocument::array();
    for (std::int32_t i = 1; i <= n; ++i) {
      // In JSON mode accounts are read and emitted here, and the function returns before the text
      // and CSV output below.
      ObjectRef a = e->call("PLAN", {Variant(i)}).to_object();
      JsonDocument row = {{"cuenta", trim_blanks(a->get("Cuenta").to_text())},
                          {"titulo", trim_blanks(a->get("titulo").to_text())},
                          {"nivel", trim_blanks(a->get("Nivel").to_text())}};
      for (const char* side : {"PlanDebe", "PlanHaber"}) {
        JsonDocument totals = JsonDocument::array();
        // Adding 0.0 turns a total of -0.0 into 0.0, so the array never shows a negative zero.
        for (int p = 0; p < 15; ++p) totals.push_back(total(side, i, p) + 0.0);
        // side[4] is the letter after "Plan": 'D' for "PlanDebe", 'H' for "PlanHaber".
        row[side[4] == 'D' ? "debe" : "haber"] = std::move(totals);
      }
      accounts.push_back(std::move(row));
    }
    print_json(accounts);
    return 0;
  }
  if (csv) {
    std::string head = "cuenta,titulo,nivel";
    for (const char* side : {"debe", "haber"}) {
      // Appended piece by piece: "," + text trips GCC 12's -Wrestrict at -O3.
      for (int p = 0; p < 15; ++p) head.append(",").append(side).append("_").append(std::to_string(p));
    }
    std::puts(head.c_str());
  } else {
    std::string head = column("CUENTA", 10) + " " + column("TITULO", 30) + " N  ";
    for (const char* p : kPeriods) {
      char buf[32];
      // %10.10s right-aligns each label in ten characters and cuts longer ones to ten;
      // "SEPTIEMBRE" fits exactly.
      std::snprintf(buf, sizeof buf, " %10.10s", p);
      head += buf;
    }
    std::puts(trim_blanks(head).c_str());
  }
  // Each account object is fetched by its position 1..n, the same numbering LeerPlan set up.
  for (std::int32_t i = 1; i <= n; ++i) {
    ObjectRef a = e->call("PLAN", {Variant(i)}).to_object();
    const std::string code = trim_blanks(a->get("Cuenta").to_text());
    const std::string name = trim_blanks(a->get("titulo").to_text());
    const std::string lvl = trim_blanks(a->get("Nivel").to_text());
    if (csv) {
      // Text fields go through csv_field and the 30 totals through money, so each CSV row matches
      // the header's column count.
      std::string line = csv_field(code) + "," + csv_field(name) + "," + csv_field(lvl);
      for (const char* side : {"PlanDebe", "PlanHaber"}) {
        for (int p = 0; p < 15; ++p) line.append(",").append(money(total(side, i, p)));
      }
      std::puts(line.c_str());
      continue;
    }
    // Text mode prints two rows per account, the debit row first and then the credit row.
    for (const char* side : {"PlanDebe", "PlanHaber"}) {
      const bool debit = side[4] == 'D';
      std::string line = debit ? column(code, 10) + " " + column(name, 30) + " " + column(lvl, 1)
                               : std::string(10 + 1 + 30 + 1 + 1, ' ');
      line += debit ? " D" : " H";
      for (int p = 0; p < 15; ++p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %10s", money(total(side, i, p)).c_str());
        line += buf;
      }
      std::puts(line.c_str());
    }
  }
  // The account count is printed only in text mode; CSV rows carry no footer and JSON has already
  // returned.
  if (!csv) std::printf("%d accounts\n", n);
  return 0;
}

}  // namespace brivane::tool
