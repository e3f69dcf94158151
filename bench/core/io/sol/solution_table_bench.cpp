// Solution tables. Size: 10^5 samples, 50 variables (in turn binary, spin,
// integer and real), objective values, raw energies and feasibility flags
// drawn from a fixed-seed generator; the default options (10 lines shown).
// The cost is the sample order plus a bounded number of cells.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/solution/solution.h"
#include "io/sol/column_layout.h"
#include "io/sol/row_layout.h"

namespace ov {
namespace {

constexpr std::size_t kSamples = 100'000;
constexpr std::size_t kVariables = 50;

const Solution& big_solution() {
  static Solution s = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Solution out(Sense::Min);
    for (std::size_t v = 0; v < kVariables; ++v) {
      ColumnKind kind = static_cast<ColumnKind>(v % 4);
      ValueList values(kSamples);
      for (double& x : values) {
        double u = unit(rng);
        switch (kind) {
          case ColumnKind::Binary: x = u < 0.5 ? 0 : 1; break;
          case ColumnKind::Spin: x = u < 0.5 ? -1 : 1; break;
          case ColumnKind::Integer: x = std::floor(u * 200 - 100); break;
          case ColumnKind::Real: x = u * 10 - 5; break;
        }
      }
      out.samples.insert("v" + std::to_string(v), SampleColumn(kind, std::move(values)));
    }
    out.counts.assign(kSamples, 1);
    std::vector<double> obj(kSamples);
    for (double& x : obj) x = std::floor(unit(rng) * 1000) / 8;
    out.obj_values = obj;
    out.raw_energies = obj;
    FlagList feasible(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) feasible[i] = unit(rng) < 0.7;
    out.feasible = std::move(feasible);
    return out;
  }();
  return s;
}

void BM_ColumnTable(benchmark::State& state) {
  const Solution& s = big_solution();
  for (auto _ : state) {
    std::string text = sol::render_columns(s, PrintOptions{});
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ColumnTable)->Unit(benchmark::kMillisecond);

void BM_RowTable(benchmark::State& state) {
  const Solution& s = big_solution();
  PrintOptions o;
  o.layout = Layout::Row;
  for (auto _ : state) {
    std::string text = sol::render_rows(s, o);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_RowTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
