// The short soak: four processes post, cancel, read and create master data
// on two companies for about 30 seconds (soak.h); then every check of the
// books and the files must hold, and every kind of operation must have run.
// scripts/soak MINUTES runs the same for longer.
#include <gtest/gtest.h>

#include <cstdio>

#include "entries/soak.h"
#include "support/temp_root.h"

namespace brivane::testing_support {
namespace {

TEST(Soak, FourProcessesOnTwoCompaniesLeaveSoundBooksAndIndexes) {
  TempRoot temp("soak");
  SoakOptions options;
  options.root = temp.path();
  options.processes = 4;
  options.duration = std::chrono::seconds(30);
  options.seed = 20130315;
  const SoakReport report = run_soak(options);
  for (const auto& [kind, n] : report.operations) {
    std::printf("%-8s %8llu\n", kind.c_str(), static_cast<unsigned long long>(n));
    EXPECT_GT(n, 0u) << "no " << kind << " operation ran";
  }
  EXPECT_EQ(report.operations.size(), 7u);
  EXPECT_GT(report.live_entries, 0u);
  EXPECT_GT(report.index_files, 0u);
  EXPECT_GE(report.indexes_compared, 5u) << "the entries, VAT, portfolio, party and chart indexes at least";
  std::printf("live entries %llu, index files %llu (%llu compared with their records)\n",
              static_cast<unsigned long long>(report.live_entries),
              static_cast<unsigned long long>(report.index_files),
              static_cast<unsigned long long>(report.indexes_compared));
  for (std::size_t i = 0; i < report.findings.size() && i < 30; ++i) ADD_FAILURE() << report.findings[i];
  EXPECT_TRUE(report.findings.empty()) << report.findings.size() << " findings";
}

}  // namespace
}  // namespace brivane::testing_support
