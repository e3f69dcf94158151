// Building a model's constraints: 100,000 linear constraints of 10 terms
// each over 1,000 binary variables (ids ascending within a constraint),
// each one built from its expression with `Constraint::make` and added to
// the model's collection. Measured per constraint: the expression's terms,
// the construction (name drawn or checked) and the keyed insertion; the
// model is dropped outside the timed region.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "core/model/model.h"

namespace ov {
namespace {

constexpr VarId kVars = 1000;
constexpr std::size_t kConstraints = 100'000;
constexpr VarId kTerms = 10;

SharedEnvironment binary_env() {
  auto env = SharedEnvironment::new_empty();
  auto w = env.write();
  for (VarId i = 0; i < kVars; ++i) (void)w->add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt);
  return env;
}

Expression row(const SharedEnvironment& env, std::size_t k) {
  Expression lhs(env, 1.0);
  const VarId base = static_cast<VarId>(k % (kVars - kTerms * 50));
  for (VarId j = 0; j < kTerms; ++j) lhs.linear().add_term(base + j * 50, 1.0 + j);
  return lhs;
}

// Builds kConstraints constraints into a fresh model per iteration; with
// `named`, each gets a given name, so the name rule runs on it.
void build_constraints(benchmark::State& state, bool named) {
  const SharedEnvironment env = binary_env();
  for (auto _ : state) {
    std::optional<Model> holder = Model::with_environment(std::nullopt, Sense::Min, env);
    Model& m = *holder;
    for (std::size_t k = 0; k < kConstraints; ++k) {
      std::optional<std::string> name;
      if (named) name = "row_" + std::to_string(k);
      Constraint c = Constraint::make(row(env, k), named ? Comparator::Ge : Comparator::Le, std::move(name), 5.0)
                         .expect();
      (void)m.constraints().add_constraint(std::move(c)).expect();
    }
    benchmark::DoNotOptimize(m.constraints().size());
    // Dropping the model is not part of building it.
    state.PauseTiming();
    holder.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kConstraints));
  state.counters["time_per_constraint"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kConstraints),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Unnamed constraints: a generated name, then the collection's own key.
void BM_BuildConstraintsGenerated(benchmark::State& state) { build_constraints(state, false); }
BENCHMARK(BM_BuildConstraintsGenerated)->Unit(benchmark::kMillisecond);

// Named constraints: the name rule runs on each given name.
void BM_BuildConstraintsNamed(benchmark::State& state) { build_constraints(state, true); }
BENCHMARK(BM_BuildConstraintsNamed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
