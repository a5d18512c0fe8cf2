// Rounds: what the benchmarks that set our stores beside SQLite share.
//
// Such a benchmark times each workload in rounds: in every round our side
// runs, then SQLite's, so that a disturbance of the machine (this is often
// a shared virtual machine) hits one round of both rather than one side's
// only run. The result compares the medians of the rounds and shows the
// ratio of each round, so that a disturbed round stands out. A round of a
// short workload repeats its pass a fixed number of times, so that it lasts
// long enough to be measured (a few hundred milliseconds at least).
//
// The number of rounds comes from the benchmark's own variable (e.g.
// INDEX_BENCH_ROUNDS=5), else from BENCH_ROUNDS (every benchmark), else 3.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brivane::bench {

constexpr int kDefaultRounds = 3;

// The round count: `variable`, else BENCH_ROUNDS, else kDefaultRounds.
inline int rounds_from_env(const char* variable) {
  for (const char* name : {variable, "BENCH_ROUNDS"}) {
    const char* n = std::getenv(name);
    if (n != nullptr && std::atoi(n) > 0) return std::atoi(n);
  }
  return kDefaultRounds;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The times of each round, by workload name, for one side.
using RoundTimes = std::map<std::string, std::vector<double>>;

// The median of the rounds of `name`, 0 when it did not run.
inline double median_of(const RoundTimes& t, const std::string& name) {
  const auto it = t.find(name);
  return it == t.end() ? 0.0 : median(it->second);
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds `f` takes.
template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return seconds_since(t0);
}

// Registers `fn` as "name/round:n", one iteration timed in milliseconds of
// real time. Benchmarks run in the order they are registered: registering
// our side then SQLite's for each round interleaves them.
template <class Fn>
benchmark::internal::Benchmark* register_round(const std::string& name, int round, Fn&& fn) {
  const std::string full = name + "/round:" + std::to_string(round);
  return benchmark::RegisterBenchmark(full.c_str(), std::forward<Fn>(fn))
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// The line "<label> r1 r2 ...", the label padded to `width`: ours / theirs
// of each round both sides ran.
inline void print_round_ratios(int width, const char* label, const std::vector<double>& ours,
                               const std::vector<double>& theirs) {
  std::printf("%-*s", width, label);
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    std::printf(" %.3f", theirs[i] > 0 ? ours[i] / theirs[i] : 0.0);
  }
  std::printf("\n");
}

inline void print_round_ratios(int width, const char* label, const RoundTimes& ours,
                               const RoundTimes& theirs, const std::string& name) {
  static const std::vector<double> none;
  const auto a = ours.find(name), b = theirs.find(name);
  print_round_ratios(width, label, a == ours.end() ? none : a->second,
                     b == theirs.end() ? none : b->second);
}

}  // namespace brivane::bench
