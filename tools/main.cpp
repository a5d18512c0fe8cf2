/*
 * Runs the command-line tool: reads the first argument, handles the global --help and --version,
 * and otherwise finds the matching entry in kCommands and calls it with the arguments from its
 * name onward. kCommands is both the dispatch table and the help list, so adding a row both
 * registers a command and documents it. wants_help and usage_error are the shared helpers that
 * subcommands use to follow the exit-code rules.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace brivane::tool {

bool wants_help(int argc, char** argv, const char* usage) {
  // The scan starts at 1 because argv[0] is the subcommand's name. "-h" anywhere among the
  // arguments counts.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return true;
    }
  }
  return false;
}

int usage_error(const char* name, const char* message) {
  // Every usage error follows this one format and returns the bad-usage code, so callers can
  // return its result directly.
  std::fprintf(stderr, "brivane %s: %s (try --help)\n", name, message);
  return 2;
}

namespace {

// Names are matched exactly and case-sensitively by main. The first matching row wins, so names
// must stay unique.
const Command kCommands[] = {
    {"demo", "lay down a reference installation in a temporary folder and show the server at work",
     cmd_demo},
    {"companies", "list the companies of the data folder", cmd_companies},
    {"create-company", "create a company in the data folder", cmd_create_company},
    {"config", "read or write a company's configuration values", cmd_config},
    {"chart", "print a company's accounts with their fifteen period totals", cmd_chart},
    {"extract", "print the lines of an account with its running balance and subtotals",
     cmd_extract},
    {"parties", "print a company's third parties (customers, suppliers)", cmd_parties},
    {"import", "load third parties, accounts or fixed assets from a CSV file", cmd_import},
    {"search", "find journal lines by reference, description text or amount", cmd_search},
    {"post", "post the entries of a JSON or CSV file into a company", cmd_post},
    {"check", "audit a company's books: totals, entries, VAT order numbers, indexes", cmd_check},
    {"entries", "list a company's journal entries with their lines", cmd_entries},
    {"cancel", "cancel one posted entry: cancel COMPANY DATE NUMBER", cmd_cancel},
    {"portfolio", "list a company's receivable and payable items", cmd_portfolio},
    {"pending", "list the invoices with an amount pending under the cash-basis criterion",
     cmd_pending},
    {"install", "lay down the reference installation: install PROGRAM_DIR DATA_DIR", cmd_install},
    {"describe", "print the fields and keys of a table definition", cmd_describe},
    {"dump", "print the live records of a record file", cmd_dump},
    {"reindex", "rebuild the key indexes of a company folder or a record file", cmd_reindex},
    {"serve", "serve the hosted service (SOAP over HTTPS) from DATA_DIR", cmd_serve},
    {"user", "manage the users of the hosted service: user add|remove|list FILE", cmd_user},
    {"bench", "run a benchmark: bench NAME (index, strbuilder, records ...)", cmd_bench},
    {"completion", "print a shell completion script: completion bash", cmd_completion},
};

void print_help() {
  std::puts("usage: brivane COMMAND [ARGS]\n");
  std::puts("Commands:");
  // Names are left-aligned in 16 columns so the summaries line up. A longer name pushes its
  // summary out of line.
  for (const Command& c : kCommands) std::printf("  %-16s %s\n", c.name, c.summary);
  std::puts("\n  --version        print the version\n  --help           this text\n");
  std::puts("Every command takes --help. Commands that print a table take --json (and --csv\n"
            "where each row is a record) for scripts.\n");
  std::fputs(kExitCodesHelp, stdout);
}

}  // namespace

const char* const kExitCodesHelp =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the server refused or the operation failed (the message says why)\n"
    "  2  bad usage: unknown command or option, missing or extra arguments\n";

std::span<const Command> commands() { return kCommands; }

}  // namespace brivane::tool

int main(int argc, char** argv) {
  using namespace brivane::tool;
  // With no command given, the help is printed but the exit code is 2, since nothing was run.
  if (argc < 2) {
    print_help();
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    print_help();
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts(BRIVANE_VERSION_TEXT);
    return 0;
  }
  for (const Command& c : kCommands) {
    // Passing argv + 1 makes the subcommand's argv[0] its own name, which wants_help skips and
    // usage_error can print.
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "brivane: unknown command '%s' (try --help)\n", argv[1]);
  return 2;
}
