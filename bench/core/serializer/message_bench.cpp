// Encoding, decoding and hashing of one model: 2,000 binary variables, an
// objective of 10^6 quadratic terms (each variable paired with the next 500
// ids, modulo the count, with pseudo-random biases) and 2,000 linear terms,
// and 100 linear constraints of 20 terms each. Throughput is counted in
// bytes of the uncompressed model message (about 11 MB); the hash in bytes
// of its canonical record. The zstd pairs measure zstd alone on the same
// bytes at the same level, for the ratio of our envelope to the library.
#include <benchmark/benchmark.h>

#include <zstd.h>

#include "core/model/model.h"
#include "serializer/envelope.h"
#include "serializer/hashing/env.h"
#include "serializer/hashing/expr.h"
#include "serializer/hashing/model.h"
#include "serializer/model.h"
#include "serializer/streamed_model.h"
#include "serializer/versionize.h"

namespace ov {
namespace {

constexpr VarId kVars = 2000;
constexpr VarId kPerRow = 500;

struct Fixture {
  Model model = Model::make(std::string("bench"), Sense::Min);
  std::string message;
  std::string blob_zstd;
  std::string frame;
  std::size_t hash_record = 0;

  Fixture() {
    const SharedEnvironment& env = model.environment();
    for (VarId i = 0; i < kVars; ++i) env.add_variable("x" + std::to_string(i), Vtype::Binary, std::nullopt).expect();
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<double>(state % 20001) / 100.0 - 100.0;
    };
    Expression& obj = model.objective();
    for (VarId i = 0; i < kVars; ++i) obj.linear().add_term(i, next());
    for (VarId i = 0; i < kVars; ++i) {
      for (VarId k = 1; k <= kPerRow; ++k) obj.quadratic_part().add_term(i, (i + k) % kVars, next());
    }
    for (int c = 0; c < 100; ++c) {
      Expression lhs(env);
      for (VarId k = 0; k < 20; ++k) lhs.linear().add_term(static_cast<VarId>(c * 20 + k), next());
      model.constraints()
          .add_constraint(Constraint::make(std::move(lhs), Comparator::Le, "k" + std::to_string(c), 10.0).expect())
          .expect();
    }
    message = SerModel::from_model(model).encode_to_vec();
    blob_zstd = serialize::encode_model(model, true, 3).value();
    frame.resize(ZSTD_compressBound(message.size()));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), message.data(), message.size(), 3));
    hash_record = hashing::expr::canonical_bytes(model.objective()).value().size() +
                  hashing::env::canonical_bytes(env).size();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void bytes_counter(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ModelEncode(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(serialize::encode_model(f.model, false, std::nullopt).value());
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_ModelEncode)->Unit(benchmark::kMillisecond);

void BM_ModelDecode(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string blob = serialize::encode_model(f.model, false, std::nullopt).value();
  for (auto _ : state) {
    auto payload = read_envelopes(blob).value();
    benchmark::DoNotOptimize(versionize::decode_model(payload).value());
  }
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_ModelDecode)->Unit(benchmark::kMillisecond);

void BM_ModelEncodeZstd3(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(serialize::encode_model(f.model, true, 3).value());
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_ModelEncodeZstd3)->Unit(benchmark::kMillisecond);

void BM_ZstdCompress3Alone(benchmark::State& state) {
  Fixture& f = fixture();
  std::string out(ZSTD_compressBound(f.message.size()), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZSTD_compress(out.data(), out.size(), f.message.data(), f.message.size(), 3));
  }
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_ZstdCompress3Alone)->Unit(benchmark::kMillisecond);

void BM_ModelDecodeZstd3(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto payload = read_envelopes(f.blob_zstd).value();
    benchmark::DoNotOptimize(versionize::decode_model(payload).value());
  }
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_ModelDecodeZstd3)->Unit(benchmark::kMillisecond);

// The same frame read in two passes over its decompression, never held
// whole (the form large compressed models take), in pieces of 2^16 to 2^20
// bytes.
void BM_ModelDecodeZstdStreamed(benchmark::State& state) {
  Fixture& f = fixture();
  const auto window = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode_model_frame(f.frame, kDecompressionCap, window).value());
  }
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_ModelDecodeZstdStreamed)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ZstdDecompressAlone(benchmark::State& state) {
  Fixture& f = fixture();
  std::string out(f.message.size(), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZSTD_decompress(out.data(), out.size(), f.frame.data(), f.frame.size()));
  }
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_ZstdDecompressAlone)->Unit(benchmark::kMillisecond);

// The envelope step alone: compression of the message into a blob, and
// reading a compressed blob back to the message bytes.
void BM_EnvelopeCompress3(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(encode_blob(f.message, 0, true, 3).value());
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_EnvelopeCompress3)->Unit(benchmark::kMillisecond);

void BM_EnvelopeDecompress(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(read_envelopes(f.blob_zstd).value());
  bytes_counter(state, f.message.size());
}
BENCHMARK(BM_EnvelopeDecompress)->Unit(benchmark::kMillisecond);

void BM_ModelHash(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(hashing::hash_model(f.model).value());
  bytes_counter(state, f.hash_record);
}
BENCHMARK(BM_ModelHash)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ov
