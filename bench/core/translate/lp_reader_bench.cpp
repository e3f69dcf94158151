// Reading LP text. The default model: 2^20 free variables (Mean, E_1 ..
// E_{2^20-1}) and 2^20 rows (zum: the sum of every E is 0; v_z: Mean + E_z =
// z), 3,145,725 non-zeros, written once by our writer. Times the whole
// reader, its two stages apart (parsing the text; building the model from
// what was parsed), and the file path (reading the file, checking UTF-8,
// then the reader).
//
// Each is repeated; on a shared machine the least CPU time is the steadiest
// figure, so it is reported beside the mean and median.
//
// OV_LP_BENCH_FILE names the file the text is written to (default: a file
// in the temporary directory), so that other readers can time the same file.
// OV_LP_BENCH_COLUMNS sets the number of columns of that model (a power of
// two from 2^4 on); OV_LP_BENCH_MODEL=assignment writes instead an n x n
// assignment model with binaries x_i_j (n = OV_LP_BENCH_COLUMNS, default
// 512): a cost per pair and one row per i and per j summing to 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "mean_model.h"
#include "translate/model/lp/parsed_lp.h"
#include "translate/model/text_file.h"

namespace ov {
namespace {

std::size_t env_size(const char* name, std::size_t fallback) {
  const char* given = std::getenv(name);
  return given != nullptr ? static_cast<std::size_t>(std::strtoull(given, nullptr, 10)) : fallback;
}

bool assignment() {
  const char* given = std::getenv("OV_LP_BENCH_MODEL");
  return given != nullptr && std::string(given) == "assignment";
}

Model make_assignment_model(std::size_t n) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    w->reserve(n * n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        (void)w->add_variable("x_" + std::to_string(i) + "_" + std::to_string(j), Vtype::Binary, std::nullopt).expect();
      }
    }
  }
  Model model = Model::with_environment("assignment", Sense::Min, env);
  Expression cost(env);
  cost.linear().reserve(n * n);
  for (VarId k = 0; k < n * n; ++k) cost.linear().append_sorted(k, static_cast<double>(1 + (k * 7919) % 100));
  model.set_objective(std::move(cost));
  ConstraintCollection rows;
  rows.reserve(2 * n);
  for (std::size_t side = 0; side < 2; ++side) {
    for (std::size_t a = 0; a < n; ++a) {
      Expression lhs(env);
      for (std::size_t b = 0; b < n; ++b) lhs.linear().add_term(static_cast<VarId>(side == 0 ? a * n + b : b * n + a), 1.0);
      const std::string name = (side == 0 ? "row_" : "col_") + std::to_string(a);
      (void)rows.add_constraint(Constraint::make(std::move(lhs), Comparator::Eq, name, 1.0).expect()).expect();
    }
  }
  model.set_constraints(std::move(rows));
  return model;
}

const Model& bench_model() {
  static const Model model = assignment() ? make_assignment_model(env_size("OV_LP_BENCH_COLUMNS", 512))
                                          : bench::mean_model(env_size("OV_LP_BENCH_COLUMNS", std::size_t{1} << 20));
  return model;
}

std::size_t non_zeros() {
  std::size_t n = bench_model().objective().linear().size();
  for (const auto& entry : bench_model().constraints()) n += entry.value.lhs().linear().size();
  return n;
}

const std::string& lp_text() {
  static const std::string text = lp::render_model(bench_model()).expect();
  return text;
}

const std::string& lp_file() {
  static const std::string path = [] {
    const char* given = std::getenv("OV_LP_BENCH_FILE");
    std::string p = given != nullptr ? std::string(given)
                                     : (std::filesystem::temp_directory_path() / "ov_lp_reader_bench.lp").string();
    translate::write_text_file(lp_text(), p).expect();
    return p;
  }();
  return path;
}

void counters(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * non_zeros()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lp_text().size()));
}

// Freeing what was read is not reading it (nor do the peers' timings include it).
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

template <class T>
void drop_untimed(benchmark::State& state, T&& value) {
  state.PauseTiming();
  { T gone = std::move(value); }
  state.ResumeTiming();
}

void BM_LpRead(benchmark::State& state) {
  const std::string& text = lp_text();
  for (auto _ : state) {
    Model m = lp::read_model(text).expect();
    benchmark::DoNotOptimize(&m);
    drop_untimed(state, std::move(m));
  }
  counters(state);
}
BENCHMARK(BM_LpRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", least);

void BM_LpParse(benchmark::State& state) {
  const std::string& text = lp_text();
  for (auto _ : state) {
    lp::ParsedLp parsed = lp::parse(text).expect();
    benchmark::DoNotOptimize(&parsed);
    drop_untimed(state, std::move(parsed));
  }
  counters(state);
}
BENCHMARK(BM_LpParse)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", least);

void BM_LpBuild(benchmark::State& state) {
  const std::string& text = lp_text();
  for (auto _ : state) {
    state.PauseTiming();
    lp::ParsedLp parsed = lp::parse(text).expect();
    state.ResumeTiming();
    Model m = lp::build_model(std::move(parsed)).expect();
    benchmark::DoNotOptimize(&m);
    drop_untimed(state, std::move(m));
  }
  counters(state);
}
BENCHMARK(BM_LpBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", least);

void BM_LpReadFile(benchmark::State& state) {
  const std::string& path = lp_file();
  for (auto _ : state) {
    Model m = lp::read_model_file(path).expect();
    benchmark::DoNotOptimize(&m);
    drop_untimed(state, std::move(m));
  }
  counters(state);
}
BENCHMARK(BM_LpReadFile)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", least);

}  // namespace
}  // namespace ov
