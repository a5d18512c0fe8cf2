// brivane user add|remove|list FILE ...: manages the users file of the
// hosted service (src/service/users_file.h).
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "json_output.h"
#include "service/password_hash.h"
#include "service/users_file.h"

namespace brivane::tool {
namespace {

// Help text shown by wants_help; every usage error of the user command shares it.
const char* const kUsage =
    "usage: brivane user add FILE NAME [--type 00|01] [--folder FOLDER]\n"
    "       brivane user remove FILE NAME\n"
    "       brivane user list FILE [--json]\n\n"
    "Manages the users file of `brivane serve`. add creates the user or replaces\n"
    "the one of that name (password, type and folder); the file is created when\n"
    "missing (readable by its owner only) and always written whole.\n\n"
    "  --type 00|01     00 administrator (any web folder), 01 limited user (only its\n"
    "                   own folder); default 01\n"
    "  --folder FOLDER  the user's web folder, relative to the service's DATA_DIR\n"
    "                   (default: DATA_DIR itself); no \"..\", not absolute\n\n"
    "The password is read from the terminal without echo (asked twice), or as the\n"
    "first line of standard input when that is not a terminal; never from the\n"
    "command line. It is stored as an Argon2id hash.\n\n"
    "Exit status: 0 done, 1 failed (no such user, unreadable file), 2 bad usage.\n";

// One line from the terminal without echo, prompting on stderr.
bool read_hidden(const char* prompt, std::string& out) {
  // The prompt goes to stderr so that stdout carries only the command's result line.
  std::fputs(prompt, stderr);
  termios old{};
  // When tcgetattr fails, as it does when stdin is not a terminal, the line is read with echo left
  // as it is.
  const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt, so stray keystrokes do not end up in
    // the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, out));
  // The saved terminal settings are restored whether or not the read succeeded.
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  // The newline stands in for the Enter key, which was not echoed.
  std::fputs("\n", stderr);
  return ok;
}

// Returns 0 with the password filled in, or 1 after printing why: a failed read, two different
// entries on a terminal, or an empty password.
int read_password(std::string& password) {
  if (isatty(STDIN_FILENO)) {
    std::string again;
    if (!read_hidden("password: ", password) || !read_hidden("again: ", again)) return 1;
    if (password != again) {
      std::fputs("brivane user: the two passwords differ\n", stderr);
      return 1;
    }
  } else if (!std::getline(std::cin, password)) {
    std::fputs("brivane user: no password on standard input\n", stderr);
    return 1;
  }
  // One trailing carriage return is dropped so that CRLF input works; a line made only of "\r"
  // then counts as empty and is rejected.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    std::fputs("brivane user: the password is empty\n", stderr);
    return 1;
  }
  return 0;
}

// Builds the entry from the options (type "01" and an empty folder when not given), checks name,
// type and folder, loads the file, asks for the password, and stores the hashed entry with put
// before saving the whole file.
int add_user(const std::string& file, const std::vector<std::string>& args) {
  service::UserEntry u;
  u.type = "01";
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--type" || args[i] == "--folder") {
      if (i + 1 >= args.size()) return usage_error("user", (args[i] + " needs a value").c_str());
      // slot refers to the field the option fills, so repeating an option keeps its last value.
      std::string& slot = args[i] == "--type" ? u.type : u.folder;
      slot = args[i + 1];
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      return usage_error("user", ("unknown option " + args[i]).c_str());
    } else {
      positional.push_back(args[i]);
    }
  }
  // FILE was already taken by cmd_user, so exactly one positional, the NAME, must remain.
  if (positional.size() != 1) return usage_error("user", "add needs FILE and NAME");
  u.name = positional[0];
  // The checks run in the order name, type, folder, and the first reason found is reported as a
  // usage error.
  for (auto why : {service::invalid_user_name(u.name), service::invalid_user_type(u.type),
                   service::invalid_folder(u.folder)}) {
    if (why) return usage_error("user", why->c_str());
  }
  // The file is loaded before the password prompt, so an unreadable file fails before the user
  // types anything; exceptions reach the catch in cmd_user.
  service::UsersFile users = service::UsersFile::load(file, true);
  std::string password;
  if (read_password(password) != 0) return 1;
  u.password_hash = service::hash_password(password);
  // Whether the name already exists is checked before put so the message can say "replaced" or
  // "added".
  const bool existed = users.find(u.name) != nullptr;
  users.put(u);
  users.save(file);
  std::printf("user %s %s\n", u.name.c_str(), existed ? "replaced" : "added");
  return 0;
}

int remove_user(const std::string& file, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("user", "remove needs FILE and NAME");
  service::UsersFile users = service::UsersFile::load(file, false);
  // When the name is not in the file the command returns 1 and the file is not written.
  if (!users.remove(args[0])) {
    std::fprintf(stderr, "brivane user: no user %s in %s\n", args[0].c_str(), file.c_str());
    return 1;
  }
  users.save(file);
  std::printf("user %s removed\n", args[0].c_str());
  return 0;
}

int list_users(const std::string& file, const std::vector<std::string>& args) {
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json") json = true;
    else return usage_error("user", ("unexpected " + a).c_str());
  }
  // The file is only read here; in text mode an empty folder shows as a blank column.
  const service::UsersFile users = service::UsersFile::load(file, false);
  if (json) {
    JsonDocument out = JsonDocument::array();
    for (const service::UserEntry& u : users.users()) {
      out.push_back({{"name", u.name}, {"type", u.type}, {"folder", u.folder}});
    }
    print_json(out);
    return 0;
  }
  std::printf("%-24s %-4s %s\n", "name", "type", "folder");
  for (const service::UserEntry& u : users.users()) {
    std::printf("%-24s %-4s %s\n", u.name.c_str(), u.type.c_str(), u.folder.c_str());
  }
  return 0;
}

}  // namespace

int cmd_user(int argc, char** argv) {
  if (wants_help(argc, argv, kUsage)) return 0;
  // Help is tested first; after it at least the verb and FILE must be present.
  if (argc < 3) return usage_error("user", "needs add, remove or list and the users FILE");
  const std::string verb = argv[1], file = argv[2];
  // Everything after FILE goes to the verb's handler, which parses its own options.
  const std::vector<std::string> rest(argv + 3, argv + argc);
  try {
    if (verb == "add") return add_user(file, rest);
    if (verb == "remove") return remove_user(file, rest);
    if (verb == "list") return list_users(file, rest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brivane user: %s\n", e.what());
    return 1;
  }
  // This line is reached only when the verb matched none of add, remove and list.
  return usage_error("user", ("unknown action " + verb + " (add, remove or list)").c_str());
}

}  // namespace brivane::tool
