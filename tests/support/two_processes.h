// Test helper: a counter drawn by two processes at the same time.
//
// draw_in_two_processes() forks two children that each call `draw` `n`
// times and write what they drew, one value a line, into a file of `dir`;
// it waits for both and returns every value drawn, in no special order.
// A child that fails makes the calling test fail.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace brivane::testing_support {

inline std::vector<std::string> draw_in_two_processes(const std::filesystem::path& dir, int n,
                                                      const std::function<std::string()>& draw) {
  std::filesystem::create_directories(dir);
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    if (kids[k] == 0) {
      std::ofstream f(dir / std::to_string(k));
      for (int i = 0; i < n; ++i) f << draw() << "\n";
      f.close();
      _exit(f ? 0 : 1);
    }
  }
  for (pid_t p : kids) {
    int status = 0;
    EXPECT_GT(p, 0);
    if (p <= 0) continue;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> all;
  for (int k = 0; k < 2; ++k) {
    std::ifstream f(dir / std::to_string(k));
    for (std::string v; std::getline(f, v);) all.push_back(v);
  }
  return all;
}

}  // namespace brivane::testing_support
