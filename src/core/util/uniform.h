// Uniform draws over a closed range from the ChaCha12 stream. Both samplers
// are fixed to the bit: the same generator state always yields the same
// numbers, which is what makes seeded random solutions reproducible.
#pragma once

#include <cstdint>

#include "core/util/chacha.h"
#include "error/result.h"

namespace ov {

// Integers in [lo, hi] by widening multiplication with rejection: a 64-bit
// word w is kept when the low half of w * range is at least the threshold
// (2^64 - range) mod range, and the high half is the offset from lo.
class UniformInt64 {
 public:
  // `RandomSampling` when hi < lo.
  static Result<UniformInt64> make(std::int64_t lo, std::int64_t hi);
  std::int64_t sample(ChaCha12Rng& rng) const;

 private:
  UniformInt64(std::int64_t lo, std::uint64_t range, std::uint64_t threshold)
      : lo_(lo), range_(range), threshold_(threshold) {}
  std::int64_t lo_;
  std::uint64_t range_;  // 0 stands for all 2^64 values
  std::uint64_t threshold_;
};

// Floats in [lo, hi]: u in [0, 1) from the top 52 bits of a 64-bit word,
// then u * scale + lo, where scale is shrunk until the largest u cannot
// overshoot hi.
class UniformReal {
 public:
  // `RandomSampling` when hi < lo or a side is NaN, or when the width of the
  // range is not finite.
  static Result<UniformReal> make(double lo, double hi);
  double sample(ChaCha12Rng& rng) const;

 private:
  UniformReal(double lo, double scale) : lo_(lo), scale_(scale) {}
  double lo_;
  double scale_;
};

}  // namespace ov
