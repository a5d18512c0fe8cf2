// A test's own folders: HOME and the XDG folders point into a fresh
// temporary folder for the life of the object, so no test reads or writes
// the real user's settings or data. The message log is emptied and its echo
// turned off; the previous environment comes back at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_log.h"

namespace brivane::testing {

class XdgSandbox {
 public:
  XdgSandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brivane-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
    set("HOME", root_ + "/home");
    set("XDG_CONFIG_HOME", root_ + "/config");
    set("XDG_DATA_HOME", root_ + "/data");
    std::filesystem::create_directories(root_ + "/common");
    set("XDG_DATA_DIRS", root_ + "/common");
    clear_message_log();
    set_message_echo(false);
  }
  ~XdgSandbox() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    clear_message_log();
    set_message_echo(true);
  }
  XdgSandbox(const XdgSandbox&) = delete;
  XdgSandbox& operator=(const XdgSandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Sets a variable for the life of the sandbox (the first value is kept
  // for restoring).
  void set(const std::string& name, const std::string& value) {
    bool seen = false;
    for (auto& s : saved_) seen = seen || s.first == name;
    if (!seen) {
      const char* old = ::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> logged_texts() {
  std::vector<std::string> out;
  for (auto& r : message_log()) out.push_back(r.text);
  return out;
}

}  // namespace brivane::testing
