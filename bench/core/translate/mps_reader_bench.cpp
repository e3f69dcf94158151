// Reading MPS text. Model: 2^k free variables (Mean, E_1 .. E_{2^k-1}) and
// 2^k rows (zum: the sum of every E is 0; v_z: Mean + E_z = z), 3(2^k - 1)
// non-zeros, written once by our writer; k is OV_MPS_BENCH_SCALE (default
// 20). Times the whole reader from the file (read in pieces, as
// `PyMpsTranslator.to_ov` reads a path), and its two stages apart (parsing
// the text in memory; building the model from the parsed record).
// CPU time is reported beside wall time, since the machine may be shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "mean_model.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"
#include "translate/model/text_file.h"

namespace ov {
namespace {

std::size_t columns() {
  const char* scale = std::getenv("OV_MPS_BENCH_SCALE");
  return std::size_t{1} << (scale ? std::atoi(scale) : 20);
}

const std::string& mps_text() {
  static const std::string text = mps::render_model(bench::mean_model(columns())).expect();
  return text;
}

const std::string& mps_file() {
  static const std::string path = [] {
    std::string p = "/tmp/ov_mps_reader_bench_" + std::to_string(::getpid()) + ".mps";
    (void)translate::write_text_file(mps_text(), p).expect();
    std::atexit([] { std::remove(mps_file().c_str()); });
    return p;
  }();
  return path;
}

void BM_MpsReadFile(benchmark::State& state) {
  const std::string& path = mps_file();
  for (auto _ : state) {
    Model m = mps::read_model_file(path).expect();
    benchmark::DoNotOptimize(&m);
  }
}
BENCHMARK(BM_MpsReadFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MpsParse(benchmark::State& state) {
  const std::string& text = mps_text();
  for (auto _ : state) {
    mps::ParsedMps parsed = mps::parse(text).expect();
    benchmark::DoNotOptimize(&parsed);
  }
}
BENCHMARK(BM_MpsParse)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MpsBuild(benchmark::State& state) {
  const std::string& text = mps_text();
  for (auto _ : state) {
    state.PauseTiming();
    mps::ParsedMps parsed = mps::parse(text).expect();
    state.ResumeTiming();
    Model m = mps::build_model(std::move(parsed)).expect();
    benchmark::DoNotOptimize(&m);
  }
}
BENCHMARK(BM_MpsBuild)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace ov
