// Deep copies of a model: n binary variables named x0, x1, ..., a linear
// objective over all of them and n / 100 constraints of 10 terms each, for n
// from 32k to 2M variables. Measured per copy: the environment (64 bytes of
// record per variable, a name index), the objective and the constraints;
// the copy is dropped outside the timed region. A 4x step in n should cost
// about 4x; the variable records pass 32 MB at 512k variables, where each
// copy gets fresh memory from the system rather than reused heap.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "core/model/model.h"

namespace ov {
namespace {

constexpr VarId kTerms = 10;

Model clone_source(VarId n) {
  auto env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    for (VarId i = 0; i < n; ++i) (void)w->add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt);
  }
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  Expression objective(env, 0.0);
  for (VarId i = 0; i < n; ++i) objective.linear().add_term(i, 1.0 + (i % 7));
  m.set_objective(std::move(objective));
  std::uint64_t seed = 88172645463325252ull;
  for (VarId k = 0; k < n / 100; ++k) {
    Expression lhs(env, 0.0);
    for (VarId j = 0; j < kTerms; ++j) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      lhs.linear().add_term(static_cast<VarId>(seed % n), 1.0);
    }
    Constraint c = Constraint::make(std::move(lhs), Comparator::Le, std::nullopt, 3.0).expect();
    (void)m.constraints().add_constraint(std::move(c)).expect();
  }
  return m;
}

void BM_DeepClone(benchmark::State& state) {
  const auto n = static_cast<VarId>(state.range(0));
  const Model source = clone_source(n);
  for (auto _ : state) {
    std::optional<Model> copy = source.deep_clone();
    benchmark::DoNotOptimize(copy->constraints().size());
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_DeepClone)->Arg(32 << 10)->Arg(128 << 10)->Arg(512 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
