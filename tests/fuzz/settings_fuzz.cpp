// Fuzz target of the settings store's file: any program of the user (or a
// stopped machine) may have left anything in it.
//
// The input is written as the store (settings.txt) of a configuration
// folder of its own, on /dev/shm when there is one (the store syncs every
// write). Then values are read; a damaged store must be set aside with a
// message and read as empty. A value written next, whose key, name and
// text are taken from the input (any bytes: line breaks, "=", "%", "[",
// NULs), must read back exactly, and so must the values the store held
// when it was whole.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message_log.h"
#include "platform/settings_store.h"

using namespace brivane;

namespace {

const std::string& store_folder() {
  static const std::string folder = [] {
    std::string base = "/tmp";
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string tmpl = base + "/brivane_settings_fuzz_XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) __builtin_trap();
    ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    return tmpl + "/VKD";
  }();
  return folder;
}

// A piece of the input: `n` bytes from `at` (fewer at its end).
std::string piece(std::string_view input, std::size_t at, std::size_t n) {
  return at < input.size() ? std::string(input.substr(at, n)) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (set_message_echo(false), true);
  (void)quiet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string& folder = store_folder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  if (settings_store_path() != folder + "/settings.txt") __builtin_trap();
  {
    // Written beside and renamed over, as the store's writers do, so no
    // reader ever takes this file for one it read before.
    const std::string tmp = folder + "/settings.txt.fuzz";
    std::ofstream out(tmp, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    out.close();
    std::filesystem::rename(tmp, settings_store_path());
  }
  clear_message_log();

  const std::string key = settings_key("Quirvana", "Settings");
  const std::optional<std::string> directory = read_setting(key, "Directory");
  const bool damaged = std::filesystem::exists(folder + "/settings.txt.damaged");
  if (damaged) {
    if (directory || message_log().empty()) __builtin_trap();  // set aside, said, read as empty
    if (std::filesystem::exists(settings_store_path())) __builtin_trap();
  }

  // A key, a name and a value from the input; a name is never empty.
  const std::string k = "Fuzz\\" + piece(input, 0, 12);
  const std::string name = "N" + piece(input, 12, 8);
  const std::string value = piece(input, 20, 64);
  if (!write_setting(k, name, value)) __builtin_trap();
  const std::optional<std::string> back = read_setting(k, name);
  if (!back || *back != value) __builtin_trap();
  // What the whole store held is still there (the key written is another).
  const std::optional<std::string> directory_after = read_setting(key, "Directory");
  if (directory != directory_after) __builtin_trap();
  if (!delete_setting(k, name) || read_setting(k, name)) __builtin_trap();
  return 0;
}
