// Reading LP text. Model: 2^20 free variables (Mean, E_1 .. E_{2^20-1}) and
// 2^20 rows (zum: the sum of every E is 0; v_z: Mean + E_z = z), 3,145,725
// non-zeros, written once by our writer. Times the whole reader, its two
// stages apart (parsing the text; building the model from what was parsed),
// and the file path (reading the file, checking UTF-8, then the reader).
//
// Each is repeated; on a shared machine the least CPU time is the steadiest
// figure, so it is reported beside the mean and median.
//
// OV_LP_BENCH_FILE names the file the text is written to (default: a file
// in the temporary directory), so that other readers can time the same file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "mean_model.h"
#include "translate/model/lp/lp.h"
#include "translate/model/text_file.h"

namespace ov {
namespace {

constexpr std::size_t kColumns = std::size_t{1} << 20;
constexpr std::size_t kNonZeros = 3 * (kColumns - 1);

Model make_model() { return bench::mean_model(kColumns); }

const std::string& lp_text() {
  static const std::string text = lp::render_model(make_model()).expect();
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
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNonZeros));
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
    const std::string text = translate::read_text_file(path).expect();
    Model m = lp::read_model(text).expect();
    benchmark::DoNotOptimize(&m);
    drop_untimed(state, std::move(m));
  }
  counters(state);
}
BENCHMARK(BM_LpReadFile)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", least);

}  // namespace
}  // namespace ov
