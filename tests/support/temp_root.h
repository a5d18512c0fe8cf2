// Test helper: a temporary folder with its own settings and data folders.
//
// The constructor makes a fresh folder under the system's temporary folder
// (named after `tag` and the process), creates "config" and "data" in it
// and points XDG_CONFIG_HOME and XDG_DATA_HOME there, so that nothing a
// test does reaches the real user's settings; the destructor removes it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brivane::testing_support {

class TempRoot {
 public:
  explicit TempRoot(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "config");
    std::filesystem::create_directories(path_ / "data");
    setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace brivane::testing_support
