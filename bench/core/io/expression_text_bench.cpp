// Expression text. Sizes: 10^5 linear terms over 10^5 binary variables
// named x0 .., with short biases (multiples of 0.5 from -4 to 5, about one
// in seven of them 1 or -1) or long ones (thirds: two in three have 16 or
// 17 significant digits); and 10^5
// terms split evenly between linear terms and quadratic pairs (i, i+1) with
// long biases. Items are terms.
#include <benchmark/benchmark.h>

#include <string>

#include "core/environment/shared_environment.h"
#include "core/expression/expression.h"
#include "io/expr/expression_text.h"

namespace ov {
namespace {

constexpr VarId kTerms = 100'000;

const SharedEnvironment& env_of_terms() {
  static SharedEnvironment env = [] {
    auto e = SharedEnvironment::new_empty();
    auto w = e.write();
    for (VarId i = 0; i < kTerms; ++i) (void)w->add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt);
    return e;
  }();
  return env;
}

// (i + 1) / 3: 16 or 17 significant digits unless i + 1 is a multiple of 3.
double bias_of(VarId i) { return (i % 7 == 0 ? -1.0 : 1.0) * (1.0 + i) / 3.0; }
double short_bias_of(VarId i) { return static_cast<double>(i % 19) * 0.5 - 4.0; }

void BM_ExpressionTextLinearShortBiases(benchmark::State& state) {
  Expression e(env_of_terms(), -3.5);
  for (VarId i = 0; i < kTerms; ++i) e.linear().add_term(i, short_bias_of(i));
  for (auto _ : state) {
    std::string text = expr::render_expression(e).expect();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_ExpressionTextLinearShortBiases)->Unit(benchmark::kMillisecond);

void BM_ExpressionTextLinear(benchmark::State& state) {
  Expression e(env_of_terms(), -3.5);
  for (VarId i = 0; i < kTerms; ++i) e.linear().add_term(i, bias_of(i));
  for (auto _ : state) {
    std::string text = expr::render_expression(e).expect();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_ExpressionTextLinear)->Unit(benchmark::kMillisecond);

void BM_ExpressionTextLinearAndQuadratic(benchmark::State& state) {
  Expression e(env_of_terms(), 2.0);
  for (VarId i = 0; i < kTerms / 2; ++i) e.linear().add_term(i, bias_of(i));
  for (VarId i = 0; i < kTerms / 2; ++i) e.quadratic_part().add_term(i, i + 1, bias_of(i + 3));
  for (auto _ : state) {
    std::string text = expr::render_expression(e).expect();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_ExpressionTextLinearAndQuadratic)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
