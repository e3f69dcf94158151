// The constrained-to-unconstrained pipeline (penalty 10) under the pass
// manager on the seeded workload of transform_workload.h, at scales 1 and 4:
// the run, the mapping back of a 100- and a 1,000-sample solution of the
// rewritten model (also the passes' part alone, without the final
// evaluation), the evaluation of the mapped solution on the input model, and
// a reference run of the same size that squares every constraint row into
// the objective as sorted term triplets. The ratios that matter: run, mapping
// back and evaluation at scale 4 against scale 1 (work linear in the model: at most
// 4.4; bench/python/transform_bench.py prints them), run against the
// reference, and mapping back against the evaluation; beside them the
// growth of their floor, the solutions' columns read once. The growth
// benchmarks run again cold (the caches emptied before each repetition), as
// a large last-level cache may keep scale 1's solutions but not scale 4's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "common/cold_caches.h"
#include "transform_workload.h"
#include "transform/pass_manager/ready_made.h"
#include "transform/transform.h"

namespace ov {
namespace {

constexpr double kPenalty = 10.0;

PassManager manager() {
  PassList passes;
  passes.push_back(Pass(std::make_unique<Pipeline>(pass_manager::constrained_to_unconstrained(kPenalty))));
  return PassManager(std::move(passes));
}

void BM_ConstrainedToUnconstrainedRun(benchmark::State& state) {
  const Model base = bench::transform_workload(static_cast<std::uint64_t>(state.range(0)));
  const PassManager pm = manager();
  std::size_t variables = 0;
  // Milliseconds per pass of the pipeline, from the execution log.
  std::vector<std::pair<std::string, double>> per_pass;
  for (auto _ : state) {
    state.PauseTiming();
    Model model = base.deep_clone();
    state.ResumeTiming();
    IR ir = pm.run(std::move(model)).expect();
    variables = ir.model.environment().num_variables();
    benchmark::DoNotOptimize(ir.model.objective().linear().size());
    state.PauseTiming();
    if (per_pass.empty()) {
      for (const LogElement& e : *ir.execution_log.at(0).components) {
        per_pass.emplace_back(e.pass_name, e.timing.total().expect().as_secs_f64() * 1e3);
      }
    }
    { IR gone = std::move(ir); }
    state.ResumeTiming();
  }
  state.counters["rewritten_variables"] = static_cast<double>(variables);
  for (const auto& [name, ms] : per_pass) state.counters["ms:" + name] = ms;
}

struct Mapped {
  IR ir;
  Solution samples;
};

Mapped prepared(std::uint64_t scale, std::uint64_t samples_wanted, const PassManager& pm) {
  IR ir = pm.run(bench::transform_workload(scale)).expect();
  Solution samples = Solution::from_random(samples_wanted, 7, ir.model.environment(), Sense::Min).expect();
  return {std::move(ir), std::move(samples)};
}

void map_back(benchmark::State& state, bool cold) {
  const PassManager pm = manager();
  const Mapped m =
      prepared(static_cast<std::uint64_t>(state.range(0)), static_cast<std::uint64_t>(state.range(1)), pm);
  for (auto _ : state) {
    state.PauseTiming();
    Solution s = m.samples.clone();
    if (cold) bench::evict_caches();
    state.ResumeTiming();
    Solution back = pm.backwards(std::move(s), m.ir).expect();
    benchmark::DoNotOptimize(back.obj_values->data());
  }
  state.counters["columns"] = static_cast<double>(m.samples.samples.size());
}
void BM_MapBack(benchmark::State& state) { map_back(state, false); }
void BM_MapBackCold(benchmark::State& state) { map_back(state, true); }

// The passes' own mapping back alone: the same solution through the same
// record with the input model taken out, so no evaluation follows.
void BM_MapBackPassesOnly(benchmark::State& state) {
  const PassManager pm = manager();
  Mapped m = prepared(static_cast<std::uint64_t>(state.range(0)), static_cast<std::uint64_t>(state.range(1)), pm);
  m.ir.input_model.reset();
  for (auto _ : state) {
    state.PauseTiming();
    Solution s = m.samples.clone();
    state.ResumeTiming();
    Solution back = pm.backwards(std::move(s), m.ir).expect();
    benchmark::DoNotOptimize(back.samples.size());
  }
}

void evaluate_mapped_on_input(benchmark::State& state, bool cold) {
  const PassManager pm = manager();
  const Mapped m =
      prepared(static_cast<std::uint64_t>(state.range(0)), static_cast<std::uint64_t>(state.range(1)), pm);
  const Solution mapped = pm.backwards(m.samples.clone(), m.ir).expect();
  for (auto _ : state) {
    if (cold) bench::evict_caches_untimed(state);
    Solution r = m.ir.input_model->evaluate(mapped).expect();
    benchmark::DoNotOptimize(r.obj_values->data());
  }
}
void BM_EvaluateMappedOnInput(benchmark::State& state) { evaluate_mapped_on_input(state, false); }
void BM_EvaluateMappedOnInputCold(benchmark::State& state) { evaluate_mapped_on_input(state, true); }

// The floor of the mapping back's growth: every sample column read once
// (summed into independent sums, nothing else), of the solution mapped back
// (what the final evaluation reads; second argument 0) or of the rewritten
// model's solution it starts from (1). Where this grows past 4 from scale 1
// to 4, the smaller solution is partly served from the cache between runs
// and the larger one from memory, and no mapping back of these lists can
// grow less.
void map_back_columns_read_only(benchmark::State& state, bool cold) {
  const PassManager pm = manager();
  const Mapped m =
      prepared(static_cast<std::uint64_t>(state.range(0)), static_cast<std::uint64_t>(state.range(1)), pm);
  const Solution mapped = pm.backwards(m.samples.clone(), m.ir).expect();
  const Solution& read = state.range(2) == 0 ? mapped : m.samples;
  constexpr std::size_t kWidth = 16;  // independent sums, so that reading is the limit
  for (auto _ : state) {
    if (cold) bench::evict_caches_untimed(state);
    double sums[kWidth] = {};
    for (const auto& col : read.samples) {
      const ValueList& v = col.value.values();
      std::size_t i = 0;
      for (; i + kWidth <= v.size(); i += kWidth) {
        for (std::size_t k = 0; k < kWidth; ++k) sums[k] += v[i + k];
      }
      for (; i < v.size(); ++i) sums[0] += v[i];
    }
    benchmark::DoNotOptimize(sums);
  }
  state.counters["columns"] = static_cast<double>(read.samples.size());
}

void BM_MapBackColumnsReadOnly(benchmark::State& state) { map_back_columns_read_only(state, false); }
void BM_MapBackColumnsReadOnlyCold(benchmark::State& state) { map_back_columns_read_only(state, true); }

// Every row (lhs - rhs)^2 times the penalty as (i, j, bias) triplets beside
// the objective's terms, sorted and summed: the least a penalty rewrite of
// this model does, with no types, slacks or bookkeeping.
void BM_ReferenceSquareRows(benchmark::State& state) {
  const Model base = bench::transform_workload(static_cast<std::uint64_t>(state.range(0)));
  constexpr VarId kNone = ~VarId{0};
  using Triplet = std::tuple<VarId, VarId, double>;
  for (auto _ : state) {
    std::vector<Triplet> terms;
    double offset = base.objective().offset();
    for (const auto& t : base.objective().linear().biases()) terms.emplace_back(t.idx, kNone, t.bias);
    base.objective().quadratic()->for_each([&](VarId u, VarId v, double b) { terms.emplace_back(u, v, b); });
    for (const auto& entry : base.constraints()) {
      const auto& row = entry.value.lhs().linear().biases();
      const double rhs = entry.value.rhs();
      for (std::size_t a = 0; a < row.size(); ++a) {
        terms.emplace_back(row[a].idx, kNone, -2.0 * kPenalty * rhs * row[a].bias);
        terms.emplace_back(row[a].idx, row[a].idx, kPenalty * row[a].bias * row[a].bias);
        for (std::size_t b = a + 1; b < row.size(); ++b) {
          terms.emplace_back(row[a].idx, row[b].idx, 2.0 * kPenalty * row[a].bias * row[b].bias);
        }
      }
      offset += kPenalty * rhs * rhs;
    }
    std::stable_sort(terms.begin(), terms.end(), [](const Triplet& x, const Triplet& y) {
      return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) < std::get<0>(y) : std::get<1>(x) < std::get<1>(y);
    });
    std::vector<Triplet> summed;
    for (const Triplet& t : terms) {
      if (!summed.empty() && std::get<0>(summed.back()) == std::get<0>(t) && std::get<1>(summed.back()) == std::get<1>(t)) {
        std::get<2>(summed.back()) += std::get<2>(t);
      } else {
        summed.push_back(t);
      }
    }
    benchmark::DoNotOptimize(summed.data());
    benchmark::DoNotOptimize(offset);
  }
}

BENCHMARK(BM_ConstrainedToUnconstrainedRun)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
// (scale, samples)
BENCHMARK(BM_MapBack)->ArgsProduct({{1, 4}, {100, 1000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapBackPassesOnly)->ArgsProduct({{1, 4}, {100, 1000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateMappedOnInput)->ArgsProduct({{1, 4}, {100, 1000}})->Unit(benchmark::kMillisecond);
// (scale, samples, which solution)
BENCHMARK(BM_MapBackColumnsReadOnly)
    ->ArgsProduct({{1, 4}, {100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
// The growth benchmarks again with the caches emptied before each
// repetition, (scale, samples) and for the floor (scale, samples, 0): the
// mapped solution's columns.
BENCHMARK(BM_MapBackCold)->ArgsProduct({{1, 4}, {100, 1000}})->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateMappedOnInputCold)
    ->ArgsProduct({{1, 4}, {100, 1000}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapBackColumnsReadOnlyCold)
    ->ArgsProduct({{1, 4}, {100, 1000}, {0}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSquareRows)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
