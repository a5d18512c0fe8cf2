// Subcommands of the command-line tool. Each takes the arguments after its
// name (argv[0] is the subcommand's name), prints its own --help, and
// returns the process exit code: 0 done, 1 failed, 2 bad usage.
#pragma once

#include <span>

namespace brivane::tool {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

int cmd_demo(int argc, char** argv);
int cmd_bench(int argc, char** argv);
int cmd_companies(int argc, char** argv);
int cmd_create_company(int argc, char** argv);
int cmd_config(int argc, char** argv);
int cmd_reindex(int argc, char** argv);
int cmd_install(int argc, char** argv);
int cmd_dump(int argc, char** argv);
int cmd_describe(int argc, char** argv);
int cmd_chart(int argc, char** argv);
int cmd_extract(int argc, char** argv);
int cmd_search(int argc, char** argv);
int cmd_post(int argc, char** argv);
int cmd_parties(int argc, char** argv);
int cmd_import(int argc, char** argv);
int cmd_check(int argc, char** argv);
int cmd_cancel(int argc, char** argv);
int cmd_entries(int argc, char** argv);
int cmd_portfolio(int argc, char** argv);
int cmd_pending(int argc, char** argv);
int cmd_completion(int argc, char** argv);
int cmd_serve(int argc, char** argv);
int cmd_user(int argc, char** argv);

// Every subcommand, in the order --help lists them.
std::span<const Command> commands();

// The exit codes every command keeps to, as --help prints them.
extern const char* const kExitCodesHelp;

// True when argv holds "--help" or "-h"; prints `usage` then.
bool wants_help(int argc, char** argv, const char* usage);

// Prints "brivane NAME: message" to standard error and returns 2.
int usage_error(const char* name, const char* message);

}  // namespace brivane::tool
