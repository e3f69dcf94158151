// Aggregation of 10^6 samples over 64 binary columns holding 10^4 distinct
// rows (each sample picks one of them at random), and merging two such
// halves. Time per sample is reported as ns_per_sample. Then the shape a
// mapping back meets: 100 distinct samples of 20,000 binary columns.
#include <benchmark/benchmark.h>

#include <random>

#include "core/solution/solution.h"

namespace ov {
namespace {

constexpr std::size_t kSamples = 1'000'000;
constexpr std::size_t kColumns = 64;
constexpr std::size_t kDistinct = 10'000;

Solution make_source(std::size_t samples) {
  std::mt19937_64 gen(12345);
  std::vector<std::uint64_t> rows(kDistinct);
  for (auto& r : rows) r = gen();
  std::vector<std::size_t> pick(samples);
  for (auto& p : pick) p = gen() % kDistinct;
  Solution s;
  for (std::size_t c = 0; c < kColumns; ++c) {
    ValueList values(samples);
    for (std::size_t i = 0; i < samples; ++i) values[i] = static_cast<double>((rows[pick[i]] >> c) & 1);
    s.samples.insert("x" + std::to_string(c), SampleColumn(ColumnKind::Binary, std::move(values)));
  }
  s.counts.assign(samples, 1);
  return s;
}

const Solution& source() {
  static const Solution s = make_source(kSamples);
  return s;
}

void per_sample(benchmark::State& state, std::size_t samples) {
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(samples) / 1e9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Aggregation of fresh copies of `src`, the copy and its release untimed.
void time_aggregate(benchmark::State& state, const Solution& src) {
  for (auto _ : state) {
    state.PauseTiming();
    Solution s = src.clone();
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.aggregate());
    benchmark::DoNotOptimize(s.counts.data());
    state.PauseTiming();
    { Solution drop = std::move(s); }
    state.ResumeTiming();
  }
}

void BM_Aggregate(benchmark::State& state) {
  const Solution& src = source();
  time_aggregate(state, src);
  per_sample(state, kSamples);
}
BENCHMARK(BM_Aggregate)->Unit(benchmark::kMillisecond)->Iterations(5);

// Two halves of 5 * 10^5 samples each, merged and aggregated.
void BM_MergeHalves(benchmark::State& state) {
  static const Solution half = make_source(kSamples / 2);
  const Solution* both[] = {&half, &half};
  for (auto _ : state) {
    auto r = Solution::from_many(both);
    benchmark::DoNotOptimize(r.ok());
  }
  per_sample(state, kSamples);
}
BENCHMARK(BM_MergeHalves)->Unit(benchmark::kMillisecond)->Iterations(3);

// Few samples of many variables, all distinct: the leading columns tell
// them apart.
void BM_AggregateWideDistinct(benchmark::State& state) {
  constexpr std::size_t kWideSamples = 100;
  constexpr std::size_t kWideColumns = 20'000;
  static const Solution src = [] {
    std::mt19937_64 gen(99);
    Solution s;
    for (std::size_t c = 0; c < kWideColumns; ++c) {
      ValueList values(kWideSamples);
      for (double& v : values) v = static_cast<double>(gen() & 1);
      s.samples.insert("x" + std::to_string(c), SampleColumn(ColumnKind::Binary, std::move(values)));
    }
    s.counts.assign(kWideSamples, 1);
    return s;
  }();
  time_aggregate(state, src);
  per_sample(state, kWideSamples);
}
BENCHMARK(BM_AggregateWideDistinct)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ov
