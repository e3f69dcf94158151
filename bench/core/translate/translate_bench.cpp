// The model translators at the sizes of the Python translator benchmark.
//
// - QUBO export: `qubo::model_to_qubo` of n = 1000, 2000 and 4000 binary
//   variables with all pairs, linear terms and an offset (a model built from
//   a dense matrix, as `to_ov` builds it); its packed triangle alone, and
//   the full matrix written out from that triangle into a reused buffer.
// - BQM export: `bqm::model_to_bqm` of 2000 binary variables with all
//   1,999,000 pairs, the arrays before they become Python lists.
// - LP writing: `lp::render_model` (the text in memory) and `lp::write_model`
//   (the text and its file) of the model of 2^20 rows and 2^20 columns: Mean
//   and E_1 .. E_{2^20-1}, the row zum (the sum of the E is 0) and the rows
//   v_z (Mean + E_z = z).
// Models are built once, outside the timed region; CPU time is reported
// beside wall time, since the machine may be shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mean_model.h"
#include "translate/model/lp/lp.h"
#include "translate/model/qubo/qubo.h"

namespace ov {
namespace {

constexpr std::size_t kLpN = std::size_t{1} << 20;

// One model per size, built on first use.
const Model& qubo_model(std::size_t n) {
  static std::map<std::size_t, Model> models;
  auto it = models.find(n);
  if (it != models.end()) return it->second;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> dense(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    dense[i * n + i] = u(rng);
    for (std::size_t j = i + 1; j < n; ++j) dense[i * n + j] = dense[j * n + i] = u(rng);
  }
  return models.emplace(n, qubo::qubo_to_model(dense, n, std::nullopt, 2.5, std::nullopt, "q").expect())
      .first->second;
}

// The BQM benchmark's model: 2000 binary variables, every pair and every
// variable with a term.
const Model& bqm_model() {
  static const Model model = [] {
    constexpr std::size_t n = 2000;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::string> names;
    std::vector<double> linear(n), quads;
    std::vector<std::uint64_t> at(n), rows, cols;
    for (std::size_t i = 0; i < n; ++i) {
      names.push_back("x_" + std::to_string(i));
      linear[i] = u(rng);
      at[i] = i;
      for (std::size_t j = i + 1; j < n; ++j) {
        rows.push_back(i);
        cols.push_back(j);
        quads.push_back(u(rng));
      }
    }
    return bqm::bqm_to_model(names, Vtype::Binary, 1.5, linear, at, quads, rows, cols, "b").expect();
  }();
  return model;
}

const Model& lp_model() {
  static const Model model = bench::mean_model(kLpN);
  return model;
}

// The QUBO sizes of the translator benchmark, timed alike.
void qubo_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

void BM_ModelToQubo(benchmark::State& state) {
  const Model& model = qubo_model(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    qubo::Qubo q = qubo::model_to_qubo(model).expect();
    benchmark::DoNotOptimize(q.matrix.data());
  }
}
BENCHMARK(BM_ModelToQubo)->Apply(qubo_sizes);

// The two halves of the export as `PyQubo` runs them: the packed triangle
// made once, the full matrix written out for each read of `matrix`.
void BM_ModelToPackedQubo(benchmark::State& state) {
  const Model& model = qubo_model(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    qubo::PackedQubo q = qubo::model_to_packed_qubo(model).expect();
    benchmark::DoNotOptimize(q.upper.data());
  }
}
BENCHMARK(BM_ModelToPackedQubo)->Apply(qubo_sizes);

void BM_UnpackQubo(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const qubo::PackedQubo q = qubo::model_to_packed_qubo(qubo_model(n)).expect();
  std::vector<double> out(n * n);
  for (auto _ : state) {
    qubo::unpack(q.upper, n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_UnpackQubo)->Apply(qubo_sizes);

void BM_ModelToBqm(benchmark::State& state) {
  const Model& model = bqm_model();
  for (auto _ : state) {
    bqm::Bqm b = bqm::model_to_bqm(model).expect();
    benchmark::DoNotOptimize(b.quadratic.data());
  }
}
BENCHMARK(BM_ModelToBqm)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_LpRender(benchmark::State& state) {
  const Model& model = lp_model();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = lp::render_model(model).expect();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LpRender)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_LpWrite(benchmark::State& state) {
  const Model& model = lp_model();
  const std::string path = "/tmp/ov_translate_bench_" + std::to_string(::getpid()) + ".lp";
  for (auto _ : state) (void)lp::write_model(model, path).expect();
  std::remove(path.c_str());
}
BENCHMARK(BM_LpWrite)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace ov
