// Random solutions: uniform draws for every variable of an environment from
// one ChaCha12 stream, a whole column at a time in the environment's
// variable order, so a seed fixes every value. The environment's lock is
// taken per lookup only; nothing is held while drawing.
#include <cmath>
#include <cstdint>
#include <new>

#include "core/environment/variable.h"
#include "core/solution/solution.h"
#include "core/util/chacha.h"
#include "core/util/uniform.h"

namespace ov {
namespace {

constexpr double kTwo63 = 9223372036854775808.0;
// The largest float below 2^63: 2^63 - 1024.
constexpr double kBelowTwo63 = 9223372036854774784.0;

// Draws at or above 2^63 - 512 round to 2^63, which no typed read accepts;
// they are stored as the largest float below it instead. Only the stored
// float changes, so every other draw of the stream stays as it was.
double integer_as_float(std::int64_t v) {
  double d = static_cast<double>(v);
  return d >= kTwo63 ? kBelowTwo63 : d;
}

Result<SampleColumn> draw_column(const Variable& var, Vtype vtype, std::size_t n, ChaCha12Rng& rng) {
  // Each value written in place: an append per value costs a check and, where
  // the compiler does not inline it, a call (solution_regression_bench R2).
  ValueList values;
  switch (vtype) {
    case Vtype::Binary: {
      double* out = append_uninitialized(values, n);
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(rng.next_u32() >> 31);
      return SampleColumn(ColumnKind::Binary, std::move(values));
    }
    case Vtype::Spin: {
      double* out = append_uninitialized(values, n);
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<double>(2 * static_cast<int>(rng.next_u32() >> 31) - 1);
      }
      return SampleColumn(ColumnKind::Spin, std::move(values));
    }
    case Vtype::Integer: {
      OV_TRY(Bounds bounds, var.bounds());
      OV_TRY(auto range, integer_range(bounds));
      OV_TRY(UniformInt64 dist, UniformInt64::make(range.first, range.second));
      double* out = append_uninitialized(values, n);
      for (std::size_t i = 0; i < n; ++i) out[i] = integer_as_float(dist.sample(rng));
      return SampleColumn(ColumnKind::Integer, std::move(values));
    }
    case Vtype::Real: {
      OV_TRY(Bounds bounds, var.bounds());
      auto [lo, hi] = real_range(bounds);
      OV_TRY(UniformReal dist, UniformReal::make(lo, hi));
      double* out = append_uninitialized(values, n);
      for (std::size_t i = 0; i < n; ++i) out[i] = dist.sample(rng);
      return SampleColumn(ColumnKind::Real, std::move(values));
    }
    case Vtype::InvertedBinary:
      break;
  }
  fail("no column is drawn for an inverted binary variable");
}

}  // namespace

Result<Solution> Solution::from_random(std::uint64_t n, std::optional<std::uint64_t> seed,
                                       const SharedEnvironment& env, Sense sense) {
  SystemTime start = Timing::now();
  ChaCha12Rng rng = seed ? ChaCha12Rng::from_seed(*seed) : ChaCha12Rng::from_os();
  // n values per column and a count per sample: a request that no memory
  // can hold is an allocation failure, before anything is drawn.
  std::size_t columns = 0;
  for (const Variable& var : env.variables()) {
    OV_TRY(Vtype vtype, var.vtype());
    if (vtype != Vtype::InvertedBinary) ++columns;
  }
  std::uint64_t bytes = 0;
  if (n > std::vector<double>().max_size() ||
      __builtin_mul_overflow(n, std::uint64_t{columns} + 1, &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{sizeof(double)}, &bytes) ||
      bytes > std::uint64_t{PTRDIFF_MAX}) {
    throw std::bad_alloc();
  }
  auto count = static_cast<std::size_t>(n);

  Solution out(sense);
  for (const Variable& var : env.variables()) {
    OV_TRY(std::string name, var.name());
    OV_TRY(Vtype vtype, var.vtype());
    if (vtype == Vtype::InvertedBinary) continue;
    OV_TRY(SampleColumn column, draw_column(var, vtype, count, rng));
    out.samples.insert(std::move(name), std::move(column));
  }
  out.counts.assign(count, 1);
  out.timing = Timing::from_start(start);
  OV_CHECK(out.aggregate());
  return out;
}

}  // namespace ov
