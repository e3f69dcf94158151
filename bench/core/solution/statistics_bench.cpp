// Expectation value and CVaR over 10^6 samples with uniform random objective
// values in [-1000, 1000] and counts in [1, 8]. Time per sample is reported
// as ns_per_sample.
#include <benchmark/benchmark.h>

#include <random>

#include "core/solution/solution.h"

namespace ov {
namespace {

constexpr std::size_t kSamples = 1'000'000;

const Solution& source() {
  static const Solution s = [] {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    Solution out;
    out.obj_values = std::vector<double>(kSamples);
    out.counts.resize(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
      (*out.obj_values)[i] = value(gen);
      out.counts[i] = 1 + gen() % 8;
    }
    return out;
  }();
  return s;
}

void per_sample(benchmark::State& state) {
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(kSamples) / 1e9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ExpectationValue(benchmark::State& state) {
  const Solution& s = source();
  for (auto _ : state) benchmark::DoNotOptimize(s.expectation_value().value());
  per_sample(state);
}
BENCHMARK(BM_ExpectationValue)->Unit(benchmark::kMicrosecond);

// alpha 0.1 (a partial selection) and 1.0 (the whole list).
void BM_Cvar(benchmark::State& state) {
  const Solution& s = source();
  double alpha = static_cast<double>(state.range(0)) / 100.0;
  for (auto _ : state) benchmark::DoNotOptimize(s.cvar(alpha).value());
  per_sample(state);
}
BENCHMARK(BM_Cvar)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ov
