// brivane cancel COMPANY DATE NUMBER: cancels one posted entry, as a
// client's AnularAsiento does.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "platform/automation_error.h"

namespace brivane::tool {

int cmd_cancel(int argc, char** argv) {
  const char* usage =
      "usage: brivane cancel COMPANY DATE NUMBER\n\n"
      "Cancels the entry NUMBER of DATE (any date form the server takes, e.g.\n"
      "15/03/26): its journal lines, VAT-book records, portfolio items and analytic\n"
      "lines, with every total they moved taken back. The whole cancellation is one\n"
      "unit: a stop at any instant leaves the entry posted or cancelled, never half.\n"
      "An entry that is not there cancels nothing and is not an error.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a\n"
      "company code.\n\n"
      "Exit status: 0 done, 1 the server refused, 2 bad usage.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only arguments that begin with two dashes count as options; one like "-5" stays positional.
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') return usage_error("cancel", ("unknown option " + a).c_str());
    positional.push_back(a);
  }
  if (positional.size() != 3) return usage_error("cancel", "needs COMPANY, DATE and NUMBER");
  // A null link means the company could not be opened, which exits 1.
  auto e = open_company("cancel", positional[0]);
  if (!e) return 1;
  try {
    // The date and the number go to the server as the text given; the server reads the date form
    // and the number.
    e->call("AnularAsiento", {Variant(positional[1]), Variant(positional[2])});
  } catch (const AutomationError& err) {
    // A refusal from the server arrives as an AutomationError; its description and number are
    // printed and the exit status is 1, as the usage text says.
    std::fprintf(stderr, "brivane cancel: %s (error %u)\n", err.description().c_str(), err.number());
    return 1;
  }
  std::printf("entry %s of %s cancelled\n", positional[2].c_str(), positional[1].c_str());
  return 0;
}

}  // namespace brivane::tool
