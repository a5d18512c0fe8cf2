// brivane install PROGRAM_DIR DATA_DIR: lays down the reference
// installation and stores its settings.
#include <cstdio>
#include <exception>

#include "commands.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "store/installation.h"

namespace brivane::tool {

int cmd_install(int argc, char** argv) {
  const char* usage =
      "usage: brivane install PROGRAM_DIR DATA_DIR [--quiet]\n\n"
      "Lays down the reference installation: the definition file of every table, the VAT\n"
      "types file, the currency files and the default charts in PROGRAM_DIR; the data\n"
      "folder with its concept and global folders in DATA_DIR. Stores the settings\n"
      "Directory, DATOS_DIR, Con_Dir, IVA_DIR, GLOBAL_DIR and icurrdigits=2 (section intl)\n"
      "in the settings store of $XDG_CONFIG_HOME. Existing files are replaced.\n";
  if (wants_help(argc, argv, usage)) return 0;
  bool quiet = false;
  const char* dirs[2] = {nullptr, nullptr};
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("install", "unknown option");
    } else if (count < 2) {
      // The first two other arguments are PROGRAM_DIR and DATA_DIR, in that order.
      dirs[count++] = argv[i];
    } else {
      return usage_error("install", "too many arguments");
    }
  }
  if (count < 2) return usage_error("install", "PROGRAM_DIR and DATA_DIR are required");
  set_message_echo(false);
  try {
    InstallReport r;
    // raise_if_failed turns a failed install into an exception handled below; the callback
    // receives each file name as it is laid down and prints it unless --quiet is set.
    raise_if_failed(install_reference(dirs[0], dirs[1], &r, [&](const std::string& f) {
      if (!quiet) std::printf("  %s\n", f.c_str());
    }));
    // The report filled by install_reference supplies the folders and file count shown here.
    std::printf("installed: program folder %s, data folder %s (%zu files)\n", r.program_dir.c_str(),
                r.data_dir.c_str(), r.files.size());
    return 0;
  } catch (const AutomationError& e) {
    std::fprintf(stderr, "brivane install: error %u: %s\n", e.number(), e.description().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brivane install: %s\n", e.what());
  }
  // Both failure paths exit with status 1.
  return 1;
}

}  // namespace brivane::tool
