// The trees under many inserts and removals: walking order, equal keys,
// persistence, and a cache much smaller than the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "index_test_support.h"

namespace brivane {
namespace {

using testing_index::run;
using testing_index::TempDir;

std::vector<std::int32_t> walk_records(IndexEngine& e, const std::string& first, const char* next) {
  std::vector<std::int32_t> out;
  for (auto o = run(e, first); o.status == 0; o = run(e, next)) out.push_back(o.record);
  return out;
}

TEST(IndexTree, ManyInsertsAndRemovalsKeepOrderAcrossReopening) {
  TempDir dir;
  IndexEngine e(IndexEngineOptions{256 * 1024});  // far smaller than the file
  const std::string p = dir.file("EXTRA01.BVC");
  // Long keys give small pages and a deep tree.
  ASSERT_EQ(run(e, "/C/" + p + "/ 200/ 2/A/ 2").status, 0);
  std::mt19937 rng(7);
  std::set<std::pair<std::string, std::int32_t>> key1, key2;
  const int n = 6000;
  for (int i = 1; i <= n; ++i) {
    std::string a = std::string(150, 'x') + std::to_string(rng() % 100000);  // mostly distinct
    std::string b = "acct" + std::to_string(rng() % 37);                      // many equal
    auto o = run(e, "I\\2\\" + a + "\\" + b);
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.record, i);
    key1.emplace(a, i);
    key2.emplace(b, i);
  }
  auto expected = [](const std::set<std::pair<std::string, std::int32_t>>& s) {
    std::vector<std::int32_t> v;
    for (auto& [k, r] : s) v.push_back(r);
    return v;
  };
  EXPECT_EQ(walk_records(e, "F\\1\\2", "N\\2"), expected(key1));
  EXPECT_EQ(walk_records(e, "F\\2\\2", "N\\2"), expected(key2));

  // Remove two thirds, in random order.
  std::vector<std::pair<std::string, std::int32_t>> all(key1.begin(), key1.end());
  std::shuffle(all.begin(), all.end(), rng);
  std::map<std::int32_t, std::string> second;
  for (auto& [k, r] : key2) second[r] = k;
  for (std::size_t i = 0; i < all.size() * 2 / 3; ++i) {
    auto [a, r] = all[i];
    ASSERT_EQ(run(e, "D\\" + std::to_string(r) + "\\Y\\ 2\\" + a + "\\" + second[r]).status, 0);
    key1.erase({a, r});
    key2.erase({second[r], r});
  }
  ASSERT_EQ(run(e, "K").status, 0);
  ASSERT_EQ(run(e, "/O/" + p + "/2").status, 0);
  EXPECT_EQ(walk_records(e, "F\\1\\2", "N\\2"), expected(key1));
  auto backwards = walk_records(e, "L\\2\\2", "P\\2");
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, expected(key2));
  // Equal keys come in record order from an exact search.
  const std::string some = key2.begin()->first;
  std::vector<std::int32_t> equal;
  for (auto o = run(e, "S\\2\\2\\" + some); o.status == 0; o = run(e, "N\\2")) {
    if (key2.count({some, o.record}) == 0) break;
    equal.push_back(o.record);
  }
  std::vector<std::int32_t> want;
  for (auto& [k, r] : key2)
    if (k == some) want.push_back(r);
  EXPECT_EQ(equal, want);
  EXPECT_LE(e.cache_bytes_used(), 256u * 1024u + 65536u);
}

}  // namespace
}  // namespace brivane
