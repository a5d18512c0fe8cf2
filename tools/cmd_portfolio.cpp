// brivane portfolio COMPANY: the company's receivable and payable items as
// a client reads them with LeerCartera, optionally only those due on or
// before a date or of one account.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "companies/dates.h"
#include "json_output.h"
#include "platform/automation_error.h"
#include "text_columns.h"

namespace brivane::tool {

// Parses the options, opens the company, asks LeerCartera for the filtered items and walks the
// returned collection, writing either one text row per item plus a total line or a single JSON
// array at the end.
int cmd_portfolio(int argc, char** argv) {
  const char* usage =
      "usage: brivane portfolio COMPANY [--due-before DATE] [--account A] [--json]\n\n"
      "Lists the company's portfolio items (receivables and payables) in the order\n"
      "of the portfolio file: due date, account, portfolio or bank, amount, mark and\n"
      "the entry that created each, as a client reads them with LeerCartera.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a\n"
      "company code.\n"
      "  --due-before DATE  only items due on or before DATE (15/03/26, 15/03/2026,\n"
      "                     260315)\n"
      "  --account A        only the items of account A\n"
      "  --json             an array of items: vencimiento, cuenta, cartera, importe,\n"
      "                     marca, fecha, asiento, notas\n\n"
      "Exit status: 0 done, 1 the company cannot be opened or read, 2 bad usage.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  std::string due_before, account;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--due-before" || a == "--account") {
      // Both value options share this branch; the conditional on the next line picks which string
      // receives the value, so giving the same option twice keeps the last value.
      if (i + 1 >= argc) return usage_error("portfolio", ("missing value for " + a).c_str());
      (a == "--account" ? account : due_before) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("portfolio", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1) return usage_error("portfolio", "needs COMPANY");
  auto e = open_company("portfolio", positional[0]);
  if (!e) return 1;

  // total and n live outside the try block because the summary after it needs them.
  JsonDocument all = JsonDocument::array();
  double total = 0;
  std::int32_t n = 0;
  try {
    // LeerCartera gets five arguments: the due date and the account sit in the third and fourth
    // places, and the other three are empty strings. The date is passed exactly as typed, and an
    // option that is not given is passed as an empty string.
    ObjectRef items = e->call("LeerCartera", {Variant(""), Variant(""), Variant(due_before),
                                              Variant(account), Variant("")})
                          .to_object();
    // Count is read once and the loop indexes the collection from 1 to Count inclusive, so a Count
    // of 0 prints nothing but the summary.
    n = items->get("Count").to_int32();
    for (std::int32_t i = 1; i <= n; ++i) {
      ObjectRef c = items->call("Item", {Variant(i)}).to_object();
      // Every text property is passed through trim_blanks before use, so padded fields come out
      // without surrounding blanks.
      auto text = [&](const char* name) { return trim_blanks(c->get(name).to_text()); };
      // Adding 0.0 turns a negative zero into positive zero, and every returned item adds to the
      // total because no filtering happens on this side.
      const double importe = c->get("Importe").to_double() + 0.0;
      total += importe;
      // One JSON object is built for each item and serves both outputs: the text row reads its
      // fields back from it.
      JsonDocument item = {{"vencimiento", convertir_fecha_larga(text("FechaVencimiento"))},
                           {"cuenta", text("Cuenta")},
                           {"cartera", text("cartera")},
                           {"importe", importe},
                           {"marca", text("Marca")},
                           {"fecha", convertir_fecha_larga(text("Fecha"))},
                           {"asiento", text("Asiento")},
                           {"notas", text("NOTAS")}};
      if (json) {
        all.push_back(std::move(item));
        // In JSON mode the item is moved into the array and no text row is written; the array is
        // printed only after the loop.
        continue;
      }
      // The text row leaves out fecha and notas, which only the JSON output carries.
      std::printf("%s  %s %s %12s %s  entry %s\n", item["vencimiento"].get<std::string>().c_str(),
                  column(item["cuenta"].get<std::string>(), 12).c_str(),
                  column(item["cartera"].get<std::string>(), 10).c_str(), money(importe).c_str(),
                  column(item["marca"].get<std::string>(), 2).c_str(),
                  item["asiento"].get<std::string>().c_str());
    }
  } catch (const AutomationError& err) {
    // Rows already printed in text mode stay on stdout when an error interrupts the loop; the
    // total line is skipped and the status is 1.
    std::fprintf(stderr, "brivane portfolio: %s (error %u)\n", err.description().c_str(),
                 err.number());
    return 1;
  }
  if (json) {
    print_json(all);
  } else {
    // The summary counts every item LeerCartera returned: 1 gives "1 item", any other count gives
    // "items".
    std::printf("%d item%s, total %s\n", n, n == 1 ? "" : "s", money(total).c_str());
  }
  return 0;
}

}  // namespace brivane::tool
