// StrBuilder: n short additions must cost O(n) in all, on either side.
//
// Each run builds one text from n additions of a short piece and reports
// the fitted complexity over n = 10k, 100k, 1M.
//
// Every run builds a new buffer, so the first touch of fresh pages is part
// of the cost; on a virtual machine that can dominate (the allocator gives
// large buffers back at each free). To see the builder's own cost, keep the
// memory in the process:
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=1000000000:glibc.malloc.mmap_threshold=1000000000
#include <benchmark/benchmark.h>

#include <string_view>

#include "link/str_builder.h"

namespace {

constexpr std::string_view kPiece = "<Campo>12,50</Campo>";

void BM_StrBuilderAppend(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    brivane::StrBuilder b;
    for (std::int64_t i = 0; i < n; ++i) b.append(kPiece);
    benchmark::DoNotOptimize(b.view().data());
  }
  state.SetComplexityN(n);
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(kPiece.size()));
}

void BM_StrBuilderPrepend(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    brivane::StrBuilder b;
    for (std::int64_t i = 0; i < n; ++i) b.prepend(kPiece);
    benchmark::DoNotOptimize(b.view().data());
  }
  state.SetComplexityN(n);
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(kPiece.size()));
}

// Alternating sides, then reading the content once, as a request document
// is built (body appended, envelope prepended) and sent.
void BM_StrBuilderMixed(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    brivane::StrBuilder b;
    for (std::int64_t i = 0; i < n; ++i) {
      if (i % 2 == 0) b.append(kPiece);
      else b.prepend(kPiece);
    }
    std::string s = b.str();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetComplexityN(n);
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(kPiece.size()));
}

BENCHMARK(BM_StrBuilderAppend)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Complexity(benchmark::oN);
BENCHMARK(BM_StrBuilderPrepend)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Complexity(benchmark::oN);
BENCHMARK(BM_StrBuilderMixed)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
