// Evaluating a model on a solution.
// - Dense: 1,000 binary variables; the objective holds every variable
//   linearly and every pair (499,500 quadratic terms); 100 linear
//   constraints of 100 terms each; 10,000 random samples (seeded, all
//   distinct). The figure that matters is the time per term per sample over
//   all 510,500 terms.
// - Sparse: n binary variables (5,000 and 20,000), each linearly and in 4
//   random pairs (4n quadratic terms), no constraints, 2,000 random samples.
//   The time per term per sample should not grow with n (the 20,000 run
//   within 4.4 times the 5,000 one): the samples of a large model do not fit
//   in the cache, and the evaluation must not fall out of it. Also with the
//   caches emptied before each repetition, where a large last-level cache
//   would otherwise keep the 5,000 model's samples between repetitions.
// - Both over spins as well, where no term is added under masks (the dense
//   model's values read as doubles, the sparse one's as half-bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/cold_caches.h"
#include "core/model/model.h"

namespace ov {
namespace {

constexpr VarId kVars = 1000;
constexpr std::size_t kConstraints = 100;
constexpr VarId kTermsPerConstraint = 100;
constexpr std::uint64_t kSamples = 10'000;

Model dense_model(Vtype vtype) {
  auto env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    for (VarId i = 0; i < kVars; ++i) (void)w->add_variable("x" + std::to_string(i), vtype, std::nullopt);
  }
  Model m = Model::with_environment(std::string("dense"), Sense::Min, env);
  Expression obj(env);
  for (VarId i = 0; i < kVars; ++i) obj.linear().add_term(i, 1.0 + 0.001 * i);
  Quadratic& q = obj.quadratic_part();
  for (VarId i = 0; i < kVars; ++i) {
    for (VarId j = i + 1; j < kVars; ++j) q.add_term(i, j, ((i * 31 + j * 17) % 13) - 6.5);
  }
  m.set_objective(std::move(obj));
  for (std::size_t k = 0; k < kConstraints; ++k) {
    Expression lhs(env);
    const VarId base = static_cast<VarId>((k * 9) % (kVars - kTermsPerConstraint * 9));
    for (VarId j = 0; j < kTermsPerConstraint; ++j) lhs.linear().add_term(base + j * 9, 1.0 + (j % 3));
    (void)m.constraints().add_constraint(Constraint::make(std::move(lhs), Comparator::Le, std::nullopt, 60.0).expect());
  }
  return m;
}

std::size_t count_terms(const Model& m) {
  std::size_t n = m.objective().linear().size();
  for (const auto& r : m.objective().quadratic()->adj()) n += r.neighborhood.terms.size();
  for (const auto& e : m.constraints()) n += e.value.lhs().linear().size();
  return n;
}

void evaluate_dense(benchmark::State& state, Vtype vtype) {
  const Model m = dense_model(vtype);
  const Solution samples = Solution::from_random(kSamples, 42, m.environment(), Sense::Min).expect();
  const std::size_t terms = count_terms(m);
  for (auto _ : state) {
    Solution r = m.evaluate(samples).expect();
    benchmark::DoNotOptimize(r.obj_values->data());
  }
  const double per_iteration = static_cast<double>(terms) * static_cast<double>(samples.num_samples());
  state.counters["terms"] = static_cast<double>(terms);
  state.counters["samples"] = static_cast<double>(samples.num_samples());
  state.counters["time_per_term_sample"] =
      benchmark::Counter(per_iteration * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_EvaluateDenseModel(benchmark::State& state) { evaluate_dense(state, Vtype::Binary); }
BENCHMARK(BM_EvaluateDenseModel)->Unit(benchmark::kSecond);
// The same over spins: no term is added under masks, and the values are
// read as doubles (a run of 1,000 variables' doubles stays in cache).
void BM_EvaluateDenseSpins(benchmark::State& state) { evaluate_dense(state, Vtype::Spin); }
BENCHMARK(BM_EvaluateDenseSpins)->Unit(benchmark::kSecond);

constexpr std::uint64_t kSparseSamples = 2'000;
constexpr std::uint64_t kPairsPerVariable = 4;

Model sparse_model(VarId n, std::uint64_t pairs_per_variable = kPairsPerVariable, Vtype vtype = Vtype::Binary) {
  auto env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    for (VarId i = 0; i < n; ++i) (void)w->add_variable("x" + std::to_string(i), vtype, std::nullopt);
  }
  Model m = Model::with_environment(std::string("sparse"), Sense::Min, env);
  Expression obj(env);
  for (VarId i = 0; i < n; ++i) obj.linear().add_term(i, 1.0 + 0.001 * i);
  // Pairs from a fixed linear congruential stream, gathered into rows first:
  // the expression is built row by row in order.
  std::vector<std::vector<OneVarTerm>> rows(n);
  std::uint64_t state = 5;
  auto draw = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<VarId>((state >> 33) % n);
  };
  for (std::uint64_t k = 0; k < pairs_per_variable * n; ++k) {
    VarId i = draw(), j = draw();
    while (j == i) j = draw();
    rows[std::min(i, j)].push_back({std::max(i, j), static_cast<double>(k % 13) - 6.5});
  }
  Quadratic& q = obj.quadratic_part();
  for (VarId i = 0; i < n; ++i) {
    std::sort(rows[i].begin(), rows[i].end(), [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; });
    q.add_sorted_row_terms(i, rows[i]);
  }
  m.set_objective(std::move(obj));
  return m;
}

void evaluate_sparse(benchmark::State& state, bool cold, Vtype vtype = Vtype::Binary) {
  const Model m = sparse_model(static_cast<VarId>(state.range(0)), kPairsPerVariable, vtype);
  const Solution samples = Solution::from_random(kSparseSamples, 42, m.environment(), Sense::Min).expect();
  const std::size_t terms = count_terms(m);
  for (auto _ : state) {
    if (cold) bench::evict_caches_untimed(state);
    Solution r = m.evaluate(samples).expect();
    benchmark::DoNotOptimize(r.obj_values->data());
  }
  state.counters["terms"] = static_cast<double>(terms);
  state.counters["time_per_term_sample"] =
      benchmark::Counter(static_cast<double>(terms) * static_cast<double>(samples.num_samples()) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_EvaluateSparseQuadratic(benchmark::State& state) { evaluate_sparse(state, false); }
void BM_EvaluateSparseQuadraticCold(benchmark::State& state) { evaluate_sparse(state, true); }
BENCHMARK(BM_EvaluateSparseQuadratic)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
// The same with the caches emptied before each repetition.
BENCHMARK(BM_EvaluateSparseQuadraticCold)->Arg(5'000)->Arg(20'000)->Iterations(10)->Unit(benchmark::kMillisecond);
// The same over spins: no term is added under masks, and the values are
// held as half-bytes.
void BM_EvaluateSparseSpins(benchmark::State& state) { evaluate_sparse(state, false, Vtype::Spin); }
BENCHMARK(BM_EvaluateSparseSpins)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The least any evaluation of the sparse model does: every sample column
// read once, four columns side by side as the evaluation reads them, into
// independent sums (nothing else). Its own growth from 5,000 to 20,000
// columns is the floor of the evaluation's: where it grows past 4, the
// smaller solution is partly served from the cache between runs and the
// larger one from memory.
void sparse_columns_read_only(benchmark::State& state, bool cold) {
  const Model m = sparse_model(static_cast<VarId>(state.range(0)));
  const Solution samples = Solution::from_random(kSparseSamples, 42, m.environment(), Sense::Min).expect();
  std::vector<const double*> columns;
  for (const auto& col : samples.samples) columns.push_back(col.value.values().data());
  constexpr std::size_t kAtOnce = 4;
  constexpr std::size_t kWidth = 16;
  const std::size_t n = samples.num_samples() / kWidth * kWidth;
  for (auto _ : state) {
    if (cold) bench::evict_caches_untimed(state);
    double sums[kWidth] = {};
    for (std::size_t c = 0; c + kAtOnce <= columns.size(); c += kAtOnce) {
      for (std::size_t i = 0; i < n; i += kWidth) {
        for (std::size_t j = 0; j < kAtOnce; ++j) {
          for (std::size_t k = 0; k < kWidth; ++k) sums[k] += columns[c + j][i + k];
        }
      }
    }
    benchmark::DoNotOptimize(sums);
  }
}
void BM_SparseColumnsReadOnly(benchmark::State& state) { sparse_columns_read_only(state, false); }
void BM_SparseColumnsReadOnlyCold(benchmark::State& state) { sparse_columns_read_only(state, true); }
BENCHMARK(BM_SparseColumnsReadOnly)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseColumnsReadOnlyCold)->Arg(5'000)->Arg(20'000)->Iterations(10)->Unit(benchmark::kMillisecond);

// Few variables, many samples: 100 binary variables, 500 pairs, 10^5
// samples (the native side of the comparison with dimod in
// bench/python/solution_bench.py).
void BM_EvaluateManySamples(benchmark::State& state) {
  const Model m = sparse_model(100, 5);
  const Solution samples = Solution::from_random(100'000, 42, m.environment(), Sense::Min).expect();
  for (auto _ : state) {
    Solution r = m.evaluate(samples).expect();
    benchmark::DoNotOptimize(r.obj_values->data());
  }
}
BENCHMARK(BM_EvaluateManySamples)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
