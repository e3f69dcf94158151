// Uniform range samplers. Every arithmetic step is rounded on its own (the
// build forbids fused multiply-add), so results match bit for bit.
#include "core/util/uniform.h"

#include <bit>
#include <cmath>
#include <limits>

namespace ov {

Result<UniformInt64> UniformInt64::make(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return error_from_uniform(UniformError::EmptyRange);
  // Unsigned arithmetic wraps: the full range [INT64_MIN, INT64_MAX] gives 0.
  std::uint64_t range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  std::uint64_t threshold = range == 0 ? 0 : (0 - range) % range;
  return UniformInt64(lo, range, threshold);
}

std::int64_t UniformInt64::sample(ChaCha12Rng& rng) const {
  if (range_ == 0) return static_cast<std::int64_t>(rng.next_u64());
  for (;;) {
    unsigned __int128 m = static_cast<unsigned __int128>(rng.next_u64()) * range_;
    if (static_cast<std::uint64_t>(m) >= threshold_) {
      std::uint64_t offset = static_cast<std::uint64_t>(m >> 64);
      return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo_) + offset);
    }
  }
}

Result<UniformReal> UniformReal::make(double lo, double hi) {
  if (!(lo <= hi)) return error_from_uniform(UniformError::EmptyRange);  // NaN too
  // The largest u the sampler can produce: 1 - 2^-52.
  constexpr double kMaxU = 1.0 - 0x1p-52;
  double scale = (hi - lo) / kMaxU;
  if (!std::isfinite(scale)) return error_from_uniform(UniformError::NonFinite);
  while (scale * kMaxU + lo > hi) scale = std::nextafter(scale, -std::numeric_limits<double>::infinity());
  return UniformReal(lo, scale);
}

double UniformReal::sample(ChaCha12Rng& rng) const {
  constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;
  double u = std::bit_cast<double>((rng.next_u64() >> 12) | kOneBits) - 1.0;
  return u * scale_ + lo_;
}

}  // namespace ov
