// Environment growth and lookups: 10^5 (and for growth also 10^6) binary
// variables named x0, x1, ... added to a fresh environment, then name lookups
// and id-ordered sorting.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"

namespace ov {
namespace {

constexpr int kVariables = 100000;

std::vector<std::string> make_names(int n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; ++i) names.push_back("x" + std::to_string(i));
  return names;
}

const std::vector<std::string>& all_names() {
  static const std::vector<std::string> n = make_names(1000000);
  return n;
}

std::span<const std::string> names(std::size_t n = kVariables) {
  return std::span<const std::string>(all_names()).first(n);
}

SharedEnvironment filled(std::size_t n = kVariables) {
  auto env = SharedEnvironment::new_empty();
  for (const auto& name : names(n)) (void)env.add_variable(name, Vtype::Binary, std::nullopt);
  return env;
}

void BM_CreateEnvironment(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SharedEnvironment::new_empty());
}
BENCHMARK(BM_CreateEnvironment);

// N variables through the shared handle (one write lock per variable).
void BM_AddVariables(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(filled(n));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddVariables)->Arg(kVariables)->Arg(1000000)->Unit(benchmark::kMillisecond);

// N variables straight into the environment, under one lock.
void BM_AddVariablesOneLock(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto env = SharedEnvironment::new_empty();
    auto w = env.write();
    for (const auto& name : names(n)) (void)w->add_variable(name, Vtype::Binary, std::nullopt);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddVariablesOneLock)->Arg(kVariables)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Lookup of every name of a 10^5-variable environment, through the handle.
void BM_GetVariableByName(benchmark::State& state) {
  auto env = filled();
  for (auto _ : state) {
    for (const auto& name : names()) benchmark::DoNotOptimize(env.get_variable(name));
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_GetVariableByName)->Unit(benchmark::kMillisecond);

// Reading a variable's name back by id (read lock, hashed id lookup, copy).
void BM_VariableName(benchmark::State& state) {
  auto env = filled();
  auto vars = env.variables();
  for (auto _ : state) {
    for (const auto& v : vars) benchmark::DoNotOptimize(v.name());
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_VariableName)->Unit(benchmark::kMillisecond);

void BM_DeepClone(benchmark::State& state) {
  auto env = filled();
  for (auto _ : state) benchmark::DoNotOptimize(env.deep_clone());
}
BENCHMARK(BM_DeepClone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// One uncontended read-lock round trip through the shared handle.
void BM_ReadGuard(benchmark::State& state) {
  auto env = SharedEnvironment::new_empty();
  for (auto _ : state) benchmark::DoNotOptimize(env.read()->size());
}
BENCHMARK(BM_ReadGuard);

// The existence check arithmetic makes per variable, in an environment of
// 10^6 variables visited in id order.
void BM_EnsureExists(benchmark::State& state) {
  auto env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    for (int i = 0; i < 1000000; ++i) {
      (void)w->add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt);
    }
  }
  auto vars = env.variables();
  for (auto _ : state) {
    for (const auto& v : vars) benchmark::DoNotOptimize(v.ensure_exists());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vars.size()));
}
BENCHMARK(BM_EnsureExists)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
