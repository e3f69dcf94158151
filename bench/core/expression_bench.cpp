// Expression building, products and evaluation. Sizes: 10^6 linear terms
// appended in ascending id order; all pairs of 1,000 binary variables
// (499,500 quadratic terms) added in row order; products of two linear
// expressions of 1,000 terms each (disjoint variables: 10^6 quadratic terms;
// the same variables: 499,500 pairs and 1,000 squares); evaluation of 10^6
// linear plus 10^6 quadratic terms on a dense value vector. Out of order:
// 10^6 linear terms with ids descending or shuffled, 10^6 random pairs of
// 10^4 variables, and 100 sums of 30 terms in shuffled order (short parts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/environment/shared_environment.h"
#include "core/expression/expression.h"

namespace ov {
namespace {

constexpr VarId kLinearTerms = 1'000'000;
constexpr VarId kPairVars = 1000;

// An environment of n binary variables x0 .. x(n-1), made once per size.
const SharedEnvironment& binary_env(VarId n) {
  static std::vector<std::pair<VarId, SharedEnvironment>> made;
  for (const auto& [size, env] : made) {
    if (size == n) return env;
  }
  auto env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    for (VarId i = 0; i < n; ++i) (void)w->add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt);
  }
  made.emplace_back(n, env);
  return made.back().second;
}

// e.linear += (i, 1.0) for i ascending: the storage's append path.
void BM_LinearAppendAscending(benchmark::State& state) {
  const auto& env = binary_env(0);
  for (auto _ : state) {
    Expression e(env);
    for (VarId i = 0; i < kLinearTerms; ++i) e.linear().add_term(i, 1.0);
    benchmark::DoNotOptimize(e.linear().biases().data());
  }
  state.SetItemsProcessed(state.iterations() * kLinearTerms);
}
BENCHMARK(BM_LinearAppendAscending)->Unit(benchmark::kMillisecond);

// e += f with f holding 10^6 linear terms above e's ids: one merge.
void BM_AddAssignLinearExpression(benchmark::State& state) {
  const auto& env = binary_env(0);
  Expression f(env);
  for (VarId i = 0; i < kLinearTerms; ++i) f.linear().add_term(i + 1, 0.5);
  for (auto _ : state) {
    Expression e(env);
    e.linear().add_term(0, 1.0);
    benchmark::DoNotOptimize(e.add_assign(f).ok());
  }
  state.SetItemsProcessed(state.iterations() * kLinearTerms);
}
BENCHMARK(BM_AddAssignLinearExpression)->Unit(benchmark::kMillisecond);

// e += x for 10^6 variables in id order, each checked against the
// environment (one read lock per term).
void BM_AddAssignVariableAscending(benchmark::State& state) {
  const auto& env = binary_env(kLinearTerms);
  std::vector<Variable> vars;
  vars.reserve(kLinearTerms);
  for (VarId i = 0; i < kLinearTerms; ++i) vars.emplace_back(env, i);
  for (auto _ : state) {
    Expression e(env);
    for (const auto& v : vars) benchmark::DoNotOptimize(e.add_assign_var(v).ok());
  }
  state.SetItemsProcessed(state.iterations() * kLinearTerms);
}
BENCHMARK(BM_AddAssignVariableAscending)->Unit(benchmark::kMillisecond);

// 10^6 linear terms with ids descending (argument 0) or shuffled (1), then
// one read: the out-of-order terms wait and are folded in once.
void BM_AddTermOutOfOrder(benchmark::State& state) {
  const auto& env = binary_env(0);
  std::vector<VarId> ids(kLinearTerms);
  for (VarId i = 0; i < kLinearTerms; ++i) ids[i] = kLinearTerms - 1 - i;
  if (state.range(0) == 1) std::shuffle(ids.begin(), ids.end(), std::mt19937(1));
  for (auto _ : state) {
    Expression e(env);
    for (VarId id : ids) e.linear().add_term(id, 1.0);
    benchmark::DoNotOptimize(e.linear().biases().data());
  }
  state.SetItemsProcessed(state.iterations() * kLinearTerms);
}
BENCHMARK(BM_AddTermOutOfOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Short parts: 100 sums of 30 shuffled ids each, the size below which an
// out-of-order term is inserted at once.
void BM_AddTermShortParts(benchmark::State& state) {
  const auto& env = binary_env(0);
  std::vector<VarId> ids(30);
  for (VarId i = 0; i < 30; ++i) ids[i] = i;
  std::shuffle(ids.begin(), ids.end(), std::mt19937(2));
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      Expression e(env);
      for (VarId id : ids) e.linear().add_term(id, 1.0);
      benchmark::DoNotOptimize(e.linear().biases().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_AddTermShortParts)->Unit(benchmark::kMicrosecond);

// 10^6 random pairs (either order) of 10^4 variables, then one read.
void BM_QuadraticRandomPairs(benchmark::State& state) {
  const auto& env = binary_env(0);
  constexpr VarId kVars = 10'000;
  std::mt19937 rng(3);
  std::vector<std::pair<VarId, VarId>> pairs(kLinearTerms);
  for (auto& [u, v] : pairs) u = rng() % kVars, v = rng() % kVars;
  for (auto _ : state) {
    Expression e(env);
    Quadratic& q = e.quadratic_part();
    for (const auto& [u, v] : pairs) q.add_term(u, v, 1.0);
    benchmark::DoNotOptimize(q.adj().data());
  }
  state.SetItemsProcessed(state.iterations() * kLinearTerms);
}
BENCHMARK(BM_QuadraticRandomPairs)->Unit(benchmark::kMillisecond);

// All pairs i < j of 1,000 variables into the quadratic part, row by row.
void BM_QuadraticAllPairsRowOrder(benchmark::State& state) {
  const auto& env = binary_env(kPairVars);
  for (auto _ : state) {
    Expression e(env);
    Quadratic& q = e.quadratic_part();
    for (VarId i = 0; i < kPairVars; ++i) {
      for (VarId j = i + 1; j < kPairVars; ++j) q.add_term(i, j, 1.0);
    }
    benchmark::DoNotOptimize(q.adj().data());
  }
  state.SetItemsProcessed(state.iterations() * (kPairVars * (kPairVars - 1) / 2));
}
BENCHMARK(BM_QuadraticAllPairsRowOrder)->Unit(benchmark::kMillisecond);

// The same pairs as product terms, the way products feed the accumulator.
void BM_QuadraticAllPairsProductTerms(benchmark::State& state) {
  const auto& env = binary_env(kPairVars);
  for (auto _ : state) {
    Expression e(env);
    for (VarId i = 0; i < kPairVars; ++i) {
      for (VarId j = i + 1; j < kPairVars; ++j) e.add_product_term(ProductTerm::quadratic(j, i, 1.0));
    }
    benchmark::DoNotOptimize(e.quadratic()->adj().data());
  }
  state.SetItemsProcessed(state.iterations() * (kPairVars * (kPairVars - 1) / 2));
}
BENCHMARK(BM_QuadraticAllPairsProductTerms)->Unit(benchmark::kMillisecond);

Expression linear_expression(const SharedEnvironment& env, VarId first, VarId count) {
  Expression e(env, 1.0);
  for (VarId i = 0; i < count; ++i) e.linear().add_term(first + i, 1.0 + i * 0.001);
  return e;
}

// (sum of 1,000 terms) * (sum of 1,000 other terms): 10^6 quadratic terms.
void BM_ProductLinearDisjoint(benchmark::State& state) {
  const auto& env = binary_env(2 * kPairVars);
  Expression e = linear_expression(env, 0, kPairVars);
  Expression f = linear_expression(env, kPairVars, kPairVars);
  for (auto _ : state) benchmark::DoNotOptimize(e.mul(f).expect());
  state.SetItemsProcessed(state.iterations() * kPairVars * kPairVars);
}
BENCHMARK(BM_ProductLinearDisjoint)->Unit(benchmark::kMillisecond);

// (sum of 1,000 terms) squared: 499,500 pairs, each formed twice, and the
// squares collapse to linear terms.
void BM_ProductLinearSame(benchmark::State& state) {
  const auto& env = binary_env(kPairVars);
  Expression e = linear_expression(env, 0, kPairVars);
  for (auto _ : state) benchmark::DoNotOptimize(e.mul(e).expect());
  state.SetItemsProcessed(state.iterations() * (kPairVars * (kPairVars - 1) / 2));
}
BENCHMARK(BM_ProductLinearSame)->Unit(benchmark::kMillisecond);

// 10^6 linear terms and 10^6 quadratic terms, the quadratic ones as a chain
// (i, i + 1) of one-column rows (argument 0) or as 1,000 rows of 1,000
// columns (argument 1); argument 2 is the linear part alone.
void BM_EvaluateValues(benchmark::State& state) {
  const auto& env = binary_env(0);
  Expression e(env, 0.5);
  for (VarId i = 0; i < kLinearTerms; ++i) e.linear().add_term(i, 1.0 + (i % 7));
  Quadratic& q = e.quadratic_part();
  if (state.range(0) == 0) {
    for (VarId i = 0; i < kLinearTerms; ++i) q.add_term(i, i + 1, 0.25 + (i % 5));
  } else if (state.range(0) == 1) {
    for (VarId i = 0; i < 1000; ++i) {
      for (VarId j = 0; j < 1000; ++j) q.add_term(i, 1000 + i * 1000 + j, 0.5);
    }
  }
  std::vector<double> values(kLinearTerms + 1000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 2);
  for (auto _ : state) benchmark::DoNotOptimize(e.evaluate_values(values).expect());
  state.SetItemsProcessed(state.iterations() * (state.range(0) == 2 ? 1 : 2) * kLinearTerms);
}
BENCHMARK(BM_EvaluateValues)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
