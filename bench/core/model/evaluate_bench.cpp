// Evaluating a model on a solution. Size: 1,000 binary variables; the
// objective holds every variable linearly and every pair (499,500 quadratic
// terms, dense); 100 linear constraints of 100 terms each; 10,000 random
// samples (seeded, all distinct). The figure that matters is the time per
// term per sample over all 510,500 terms.
#include <benchmark/benchmark.h>

#include <string>

#include "core/model/model.h"

namespace ov {
namespace {

constexpr VarId kVars = 1000;
constexpr std::size_t kConstraints = 100;
constexpr VarId kTermsPerConstraint = 100;
constexpr std::uint64_t kSamples = 10'000;

Model dense_model() {
  auto env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    for (VarId i = 0; i < kVars; ++i) (void)w->add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt);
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

void BM_EvaluateDenseModel(benchmark::State& state) {
  const Model m = dense_model();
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
BENCHMARK(BM_EvaluateDenseModel)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ov
