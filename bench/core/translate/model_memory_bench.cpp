// Heap bytes of the mean model (n free variables Mean, E_1 .. E_{n-1}; n
// rows; 3(n - 1) non-zeros) per (variable + row) pair: what the built model
// keeps ("live"), and the most held at once while building it, or while
// reading it from MPS or LP text already in memory ("peak"; the text itself is
// not counted), or from an LP file, or parsing LP text alone. The sizes are
// the 2^k of the range; the figures are counters of the runs, not times.
// Every allocation of the process passes through the counting operator new
// below, its size taken from the allocator's usable size plus one header
// word, close to what the allocator really holds: room reserved but never
// touched counts too, though it is never resident (the LP reader reserves
// its constraint list from a guess), so the resident peak of a read is
// measured by bench/python/lp_read_bench.py.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <string>

#include "mean_model.h"
#include "translate/model/lp/parsed_lp.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"
#include "translate/model/text_file.h"

#include <unistd.h>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

std::size_t held(void* p) { return p ? malloc_usable_size(p) + sizeof(void*) : 0; }

void* counted_alloc(std::size_t n, std::size_t align) {
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                              : std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  std::size_t now = g_live.fetch_add(held(p), std::memory_order_relaxed) + held(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(held(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace ov {
namespace {

// Runs `build` on what `prepare` made (outside the count) once per iteration
// and reports, per pair, the heap the model keeps and the most held at any
// moment of the build.
template <class Prepare, class Build>
void measure(benchmark::State& state, Prepare prepare, Build build) {
  const std::size_t n = std::size_t{1} << state.range(0);
  double live = 0;
  double peak = 0;
  for (auto _ : state) {
    auto input = prepare(n);
    const std::size_t base = g_live.load();
    g_peak.store(base);
    {
      Model m = build(std::move(input));
      // Signed: a text moved into the reader is freed inside the block, so the
      // model may hold less than was live before it.
      live = static_cast<double>(g_live.load()) - static_cast<double>(base);
      benchmark::DoNotOptimize(&m);
    }
    peak = static_cast<double>(g_peak.load() - base);
  }
  state.counters["live_B_per_pair"] = live / static_cast<double>(n);
  state.counters["peak_B_per_pair"] = peak / static_cast<double>(n);
  state.counters["peak_MiB"] = peak / (1 << 20);
}

void BM_MeanModelBuild(benchmark::State& state) {
  measure(state, [](std::size_t n) { return n; }, [](std::size_t n) { return bench::mean_model(n); });
}

void BM_MeanModelReadMps(benchmark::State& state) {
  const std::string text = mps::render_model(bench::mean_model(std::size_t{1} << state.range(0))).expect();
  measure(state, [&](std::size_t) { return text; }, [](std::string t) { return mps::read_model(std::move(t)).expect(); });
}

void BM_MeanModelReadLp(benchmark::State& state) {
  const std::string text = lp::render_model(bench::mean_model(std::size_t{1} << state.range(0))).expect();
  measure(state, [&](std::size_t) { return text; }, [](const std::string& t) { return lp::read_model(t).expect(); });
}

// The same text read from a file, as `PyLpTranslator.to_ov` reads a path:
// the text is never held whole, so the peak is about the reader's own.
void BM_MeanModelReadLpFile(benchmark::State& state) {
  const std::string path = "/tmp/ov_model_memory_bench_" + std::to_string(::getpid()) + ".lp";
  {
    const std::string text = lp::render_model(bench::mean_model(std::size_t{1} << state.range(0))).expect();
    translate::write_text_file(text, path).expect();
  }
  measure(state, [&](std::size_t) { return path; }, [](const std::string& p) { return lp::read_model_file(p).expect(); });
  std::remove(path.c_str());
}

// Parsing alone, without building the model.
void BM_MeanModelParseLp(benchmark::State& state) {
  const std::string text = lp::render_model(bench::mean_model(std::size_t{1} << state.range(0))).expect();
  state.counters["text_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  measure(state, [&](std::size_t) { return text; }, [](const std::string& t) {
    lp::ParsedLp parsed = lp::parse(t).expect();
    Model m = Model::with_environment(std::nullopt, Sense::Min, parsed.env);
    m.set_constraints(std::move(parsed.linear_constraints));
    return m;
  });
}

BENCHMARK(BM_MeanModelBuild)->DenseRange(16, 20, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanModelReadMps)->DenseRange(16, 20, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanModelReadLp)->DenseRange(16, 20, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanModelReadLpFile)->DenseRange(16, 20, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanModelParseLp)->DenseRange(16, 20, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
