// A float64 table stored row after row read into binary columns, as
// `PySolution.from_arrays` reads a NumPy array: random 0.0/1.0 values in
// three shapes of 10^7 values (samples x variables: 10^5 x 100, 5 x 10^5 x
// 20, 10^3 x 10^4), by each form (baseline, AVX2) this CPU runs. Every
// iteration reads into new columns, whose block is handed back to the system
// when they go, so each read meets fresh memory as a new process does.
// Time per value is reported as ns_per_value.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/simd/isa.h"
#include "core/solution/float_table.h"
#include "core/solution/sample_column.h"

namespace ov {
namespace {

constexpr std::size_t kValues = 10'000'000;

const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 gen(9);
    std::vector<double> out(kValues);
    for (double& x : out) x = static_cast<double>(gen() & 1);
    return out;
  }();
  return v;
}

// range(0): the set; range(1): the number of variables (the table's columns).
void BM_ReadTableColumns(benchmark::State& state) {
  const auto isa = static_cast<simd::Isa>(state.range(0));
  if (!simd::cpu_runs(isa)) {
    state.SkipWithError("this CPU lacks the set");
    return;
  }
  state.SetLabel(std::string(table_form(isa)));
  const auto cols = static_cast<std::size_t>(state.range(1));
  const std::size_t rows = kValues / cols;
  const auto row_bytes = static_cast<std::ptrdiff_t>(cols * sizeof(double));
  const FloatTable table{reinterpret_cast<const char*>(values().data()), rows, cols, row_bytes, sizeof(double)};
  for (auto _ : state) {
    std::vector<SampleColumn> columns(cols, SampleColumn(ColumnKind::Binary));
    std::vector<SampleColumn*> targets;
    for (SampleColumn& c : columns) targets.push_back(&c);
    auto packed = read_table_columns(table, targets, std::nullopt, isa);
    benchmark::DoNotOptimize(packed.ok());
  }
  state.counters["ns_per_value"] = benchmark::Counter(
      static_cast<double>(kValues) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadTableColumns)
    ->ArgsProduct({{static_cast<int>(simd::Isa::Baseline), static_cast<int>(simd::Isa::Avx2)}, {100, 20, 10'000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
