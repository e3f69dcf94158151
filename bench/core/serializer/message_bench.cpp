// Encoding and decoding of one quadratic expression: 2,000 binary variables,
// 10^6 quadratic terms (each variable paired with the next 500 ids, modulo
// the count, with pseudo-random biases), plus 2,000 linear terms. Throughput
// is counted in bytes of the uncompressed message.
#include <benchmark/benchmark.h>

#include <zstd.h>

#include "core/environment/shared_environment.h"
#include "core/expression/expression.h"
#include "serializer/envelope.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/expression.h"

namespace ov {
namespace {

constexpr VarId kVars = 2000;
constexpr VarId kPerRow = 500;

struct Fixture {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Expression expr{env};
  std::string message;

  Fixture() {
    for (VarId i = 0; i < kVars; ++i) env.add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt).expect();
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<double>(state % 20001) / 100.0 - 100.0;
    };
    for (VarId i = 0; i < kVars; ++i) expr.linear().add_term(i, next());
    for (VarId i = 0; i < kVars; ++i) {
      for (VarId k = 1; k <= kPerRow; ++k) expr.quadratic_part().add_term(i, (i + k) % kVars, next());
    }
    message = SerExpression::encode_nested(expr);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ExpressionEncode(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(SerExpression::encode_nested(f.expr));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.message.size()));
}
BENCHMARK(BM_ExpressionEncode)->Unit(benchmark::kMillisecond);

void BM_ExpressionDecode(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(SerExpression::decode_v0(f.message, f.env).value());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.message.size()));
}
BENCHMARK(BM_ExpressionDecode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
