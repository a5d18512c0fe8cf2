// Test helper: the record files (.BVD) of two company folders compared byte
// for byte. Both roads write the same records in the same order, as the same
// user on the same day, so nothing may differ.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brivane::testing_support {

struct BooksComparison {
  int compared = 0;                  // record files found in both folders
  std::vector<std::string> differ;   // "NAME differs" / "NAME missing in B"
};

inline std::vector<char> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline BooksComparison compare_books(const std::filesystem::path& a, const std::filesystem::path& b) {
  BooksComparison out;
  for (const std::filesystem::directory_entry& f : std::filesystem::directory_iterator(a)) {
    const std::string ext = f.path().extension().string();
    if (ext != ".BVD" && ext != ".bvd") continue;
    const std::string name = f.path().filename().string();
    if (!std::filesystem::exists(b / name)) {
      out.differ.push_back(name + " missing in " + b.string());
      continue;
    }
    if (file_bytes(f.path()) != file_bytes(b / name)) out.differ.push_back(name + " differs");
    ++out.compared;
  }
  return out;
}

}  // namespace brivane::testing_support
