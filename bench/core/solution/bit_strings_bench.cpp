// Bit strings read into columns: 10^5 random strings of 100 characters,
// packed, then written out as 100 binary columns, by each form (baseline,
// AVX-512) this CPU runs. Time per string is reported as ns_per_string.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/simd/isa.h"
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

simd::Isa isa_of(const benchmark::State& state) { return static_cast<simd::Isa>(state.range(0)); }

bool runs_here(benchmark::State& state) {
  if (!simd::cpu_runs(isa_of(state))) {
    state.SkipWithError("this CPU lacks 512-bit vectors");
    return false;
  }
  state.SetLabel(std::string(bit_strings_form(isa_of(state))));
  return true;
}

// The sets whose forms differ: AVX2 runs the baseline form.
void forms(benchmark::internal::Benchmark* b) {
  b->Arg(static_cast<int>(simd::Isa::Baseline))->Arg(static_cast<int>(simd::Isa::Avx512));
}

void per_string(benchmark::State& state) {
  state.counters["ns_per_string"] = benchmark::Counter(
      static_cast<double>(kStrings) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PackBitStrings(benchmark::State& state) {
  if (!runs_here(state)) return;
  const std::vector<std::string_view> views(strings().begin(), strings().end());
  for (auto _ : state) {
    auto r = BitStringColumns::pack(views, kWidth, isa_of(state));
    benchmark::DoNotOptimize(r.ok());
  }
  per_string(state);
}
BENCHMARK(BM_PackBitStrings)->Apply(forms)->Unit(benchmark::kMillisecond);

// The columns keep their memory from one round to the next, so the figure
// is the writing, not the operating system's first touch of new pages.
void BM_WriteBitColumns(benchmark::State& state) {
  if (!runs_here(state)) return;
  const std::vector<std::string_view> views(strings().begin(), strings().end());
  const BitStringColumns bits = BitStringColumns::pack(views, kWidth).value();
  std::vector<ValueList> columns(kWidth);
  for (auto _ : state) {
    for (std::size_t p = 0; p < kWidth; ++p) {
      columns[p].clear();
      bits.append_position(p, 0.0, 1.0, columns[p], isa_of(state));
    }
    benchmark::DoNotOptimize(columns.back().data());
  }
  per_string(state);
}
BENCHMARK(BM_WriteBitColumns)->Apply(forms)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
