// Bit strings read into columns: 10^5 random strings of 100 characters,
// packed, then written out as 100 binary columns, by each instruction-set
// level this CPU runs. Time per string is reported as ns_per_string.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/solution/bit_strings.h"

namespace ov {
namespace {

constexpr std::size_t kStrings = 100'000;
constexpr std::size_t kWidth = 100;

const std::vector<std::string>& strings() {
  static const std::vector<std::string> s = [] {
    std::mt19937_64 gen(7);
    std::vector<std::string> out(kStrings, std::string(kWidth, '0'));
    for (auto& t : out) {
      for (char& c : t) c = static_cast<char>('0' + (gen() & 1));
    }
    return out;
  }();
  return s;
}

BitKernel kernel_of(const benchmark::State& state) { return static_cast<BitKernel>(state.range(0)); }

bool runs_here(benchmark::State& state) {
  if (kernel_of(state) == BitKernel::Avx512 && best_bit_kernel() != BitKernel::Avx512) {
    state.SkipWithError("this CPU lacks 512-bit vectors");
    return false;
  }
  return true;
}

void per_string(benchmark::State& state) {
  state.counters["ns_per_string"] = benchmark::Counter(
      static_cast<double>(kStrings) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PackBitStrings(benchmark::State& state) {
  if (!runs_here(state)) return;
  const std::vector<std::string_view> views(strings().begin(), strings().end());
  for (auto _ : state) {
    auto r = BitStringColumns::pack(views, kWidth, kernel_of(state));
    benchmark::DoNotOptimize(r.ok());
  }
  per_string(state);
}
BENCHMARK(BM_PackBitStrings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The columns keep their memory from one round to the next, so the figure
// is the writing, not the operating system's first touch of new pages.
void BM_WriteBitColumns(benchmark::State& state) {
  if (!runs_here(state)) return;
  const std::vector<std::string_view> views(strings().begin(), strings().end());
  const BitStringColumns bits = BitStringColumns::pack(views, kWidth).value();
  std::vector<std::vector<double>> columns(kWidth);
  for (auto _ : state) {
    for (std::size_t p = 0; p < kWidth; ++p) {
      columns[p].clear();
      bits.append_position(p, 0.0, 1.0, columns[p], kernel_of(state));
    }
    benchmark::DoNotOptimize(columns.back().data());
  }
  per_string(state);
}
BENCHMARK(BM_WriteBitColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
