// The shared step of both exports: each term variable resolved to the
// position of the variable that carries it, with ~x standing for 1 - x.
#pragma once

#include <cstdint>
#include <vector>

#include "core/environment/environment.h"

namespace ov::qubo_detail {

// A term variable as a factor: `position` times `sign`, plus `constant`
// (0 for a plain variable; 1 with sign -1 for a folded inverse).
struct Factor {
  std::uint32_t position;
  double constant;
  double sign;
};

inline constexpr std::uint32_t kNoPosition = UINT32_MAX;

// Sinks for the expanded terms of one product c * f1 * f2.
template <class Offset, class Linear, class Pair>
void expand_pair(double c, const Factor& f1, const Factor& f2, Offset&& offset, Linear&& linear,
                 Pair&& pair) {
  if (f1.constant != 0.0 && f2.constant != 0.0) offset(c * f1.constant * f2.constant);
  if (f1.constant != 0.0) linear(f2.position, c * f1.constant * f2.sign);
  if (f2.constant != 0.0) linear(f1.position, c * f2.constant * f1.sign);
  pair(f1.position, f2.position, c * f1.sign * f2.sign);
}

template <class Offset, class Linear>
void expand_single(double c, const Factor& f, Offset&& offset, Linear&& linear) {
  if (f.constant != 0.0) offset(c * f.constant);
  linear(f.position, c * f.sign);
}

}  // namespace ov::qubo_detail
