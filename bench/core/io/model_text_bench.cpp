// Model texts. Size: 10^4 binary variables v0 ..; 10^4 constraints of 10
// linear terms each (variables i .. i+9 modulo 10^4, biases 1 to 5 in steps
// of 0.5 with alternating signs), an objective of 10^4 terms. Items are the
// 110,000 terms.
#include <benchmark/benchmark.h>

#include <string>

#include "core/model/model.h"
#include "io/model/model_text.h"

namespace ov {
namespace {

// Builds one 10^4-variable model on first use and times two renderings of it: the listing through
// fmt_model_str and the summary through fmt_model_repr. Both benchmarks share the static model and
// report the same item count, so their rates compare per term.
constexpr VarId kVars = 10'000;
constexpr std::size_t kConstraints = 10'000;
constexpr std::size_t kTermsPerConstraint = 10;
// Items per repetition: 10,000 × 10 constraint terms plus 10,000 objective terms = 110,000.
constexpr std::size_t kTerms = kConstraints * kTermsPerConstraint + kVars;

const Model& big_model() {
  // The static is built on the first call, which each benchmark makes before its timed loop, so
  // construction is never timed.
  static Model m = [] {
    SharedEnvironment env = SharedEnvironment::new_empty();
    {
      auto w = env.write();
      for (VarId i = 0; i < kVars; ++i) (void)w->add_variable("v" + std::to_string(i), Vtype::Binary, std::nullopt);
    }
    Model model = Model::with_environment("big", Sense::Min, env);
    Expression obj(env);
    for (VarId i = 0; i < kVars; ++i) obj.linear().add_term(i, 1.0 + (i % 9) * 0.5);
    model.set_objective(obj);
    for (std::size_t c = 0; c < kConstraints; ++c) {
      Expression lhs(env);
      for (std::size_t k = 0; k < kTermsPerConstraint; ++k) {
        // Wraps at the end: constraint 9995 uses ids 9995..9999 and 0..4.
        VarId id = static_cast<VarId>((c + k) % kVars);
        // Odd k gives a negative bias, so k = 3 gives -(1 + 1.5) = -2.5.
        lhs.linear().add_term(id, (k % 2 ? -1.0 : 1.0) * (1.0 + (k % 9) * 0.5));
      }
      auto constraint = Constraint::make(std::move(lhs), Comparator::Le, std::nullopt, 7.0).expect();
      (void)model.constraints().add_constraint(std::move(constraint), "c" + std::to_string(c)).expect();
    }
    return model;
  }();
  return m;
}

void BM_ModelListing(benchmark::State& state) {
  const Model& m = big_model();
  for (auto _ : state) {
    // A fresh string per repetition, so its growth is part of the timing.
    std::string out;
    model::fmt_model_str(m, FormatMode::plain(), out).expect();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_ModelListing)->Unit(benchmark::kMillisecond);

void BM_ModelSummary(benchmark::State& state) {
  const Model& m = big_model();
  for (auto _ : state) {
    std::string out;
    model::fmt_model_repr(m, FormatMode::plain(), out).expect();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kTerms);
}
BENCHMARK(BM_ModelSummary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
