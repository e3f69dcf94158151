// The cost of carrying results: a chain of out-of-line calls that each return
// a `Result<double>` or a `Status` and forward it with `OV_TRY`/`OV_CHECK`, the
// same chain with a value vector of results, and the failure path (an error
// built, forwarded three levels and rendered).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "error/result.h"

namespace ov {
namespace {

constexpr int kCalls = 1 << 16;

[[gnu::noinline]] Result<double> leaf(double x) {
  if (x < 0.0) return Error(ErrorKind::Computation, "negative input");
  return x * 0.5 + 1.0;
}

[[gnu::noinline]] Result<double> middle(double x) {
  OV_TRY(double a, leaf(x));
  OV_TRY(double b, leaf(a));
  return a + b;
}

[[gnu::noinline]] Result<double> top(double x) {
  OV_TRY(double a, middle(x));
  return a * 2.0;
}

[[gnu::noinline]] Status check(double x) {
  if (x < 0.0) return Error(ErrorKind::Evaluation, "negative input");
  return ok_status();
}

[[gnu::noinline]] Status check_twice(double x) {
  OV_CHECK(check(x));
  OV_CHECK(check(x + 1.0));
  return ok_status();
}

// Three levels of `Result<double>` per call, all succeeding.
void BM_ResultChain(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kCalls; ++i) {
      auto r = top(static_cast<double>(i & 1023));
      sum += *r;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ResultChain);

// Two levels of `Status` per call, all succeeding.
void BM_StatusChain(benchmark::State& state) {
  for (auto _ : state) {
    int ok = 0;
    for (int i = 0; i < kCalls; ++i) ok += check_twice(static_cast<double>(i)).ok() ? 1 : 0;
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_StatusChain);

// Results kept in a vector before use: the size of a result is the traffic.
void BM_ResultVector(benchmark::State& state) {
  std::vector<Result<double>> results;
  results.reserve(kCalls);
  for (auto _ : state) {
    results.clear();
    for (int i = 0; i < kCalls; ++i) results.push_back(leaf(static_cast<double>(i)));
    double sum = 0.0;
    for (const auto& r : results) sum += *r;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ResultVector);

// The failure path: built at the leaf, forwarded up, rendered once.
void BM_ErrorForwarded(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    auto r = top(-1.0);
    text.clear();
    r.error().write_message(text);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ErrorForwarded);

}  // namespace
}  // namespace ov
