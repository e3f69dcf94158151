// Random sampling of 10^5 samples over 100 binary variables from a seed
// (10^7 values drawn, then aggregated). Time per drawn value is reported as
// ns_per_value.
#include <benchmark/benchmark.h>

#include "core/environment/shared_environment.h"
#include "core/solution/solution.h"
#include "core/util/chacha.h"

namespace ov {
namespace {

constexpr std::uint64_t kSamples = 100'000;
constexpr int kVariables = 100;

void per_value(benchmark::State& state, double values) {
  state.counters["ns_per_value"] = benchmark::Counter(
      values / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FromRandomBinary(benchmark::State& state) {
  auto env = SharedEnvironment::new_empty();
  for (int i = 0; i < kVariables; ++i) (void)env.add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt);
  std::uint64_t seed = 0;
  for (auto _ : state) {
    auto r = Solution::from_random(kSamples, seed++, env, Sense::Min);
    benchmark::DoNotOptimize(r.ok());
  }
  per_value(state, static_cast<double>(kSamples) * kVariables);
}
BENCHMARK(BM_FromRandomBinary)->Unit(benchmark::kMillisecond);

// The generator alone: 32-bit words.
void BM_ChaCha12Words(benchmark::State& state) {
  auto rng = ChaCha12Rng::from_seed(1);
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (int i = 0; i < 1024; ++i) acc ^= rng.next_u32();
    benchmark::DoNotOptimize(acc);
  }
  per_value(state, 1024);
}
BENCHMARK(BM_ChaCha12Words);

}  // namespace
}  // namespace ov
