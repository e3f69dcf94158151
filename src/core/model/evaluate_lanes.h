// An expression evaluated on a block of kLanes samples at once. Before each
// block, every variable's values for the block's samples are copied side by
// side into a scratch block, kLanes per variable id (transposed out of the
// columns); the terms then read their variables' lanes from there. The
// scratch block is what a block touches besides the terms, so it is kept
// small: kLanes bytes per variable when every value of the block is a small
// integer (binary, spin and most integer samples), else kLanes doubles.
//
// Each lane performs the operations of `Expression::evaluate_values` in its
// order, so its result is that function's to the bit; the lanes only make
// independent chains of additions that the processor can run side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/expression/expression.h"

namespace ov::evaluation {

constexpr std::size_t kLanes = 16;

// An expression with its higher-order keys read once, not once per block.
struct LaneExpression {
  struct Product {
    double value;
    std::uint32_t first;  // into `ids`
    std::uint32_t count;
  };

  explicit LaneExpression(const Expression& e);

  const Expression* expression;
  std::vector<Product> products;
  std::vector<VarId> ids;
};

// A scratch block: `num_slots` variable ids, kLanes values each, as doubles
// or as small integers.
struct LaneBlock {
  const double* wide = nullptr;         // set when the values are doubles
  const std::int8_t* narrow = nullptr;  // else this
  std::size_t num_slots = 0;
};

// Writes the value of `e` in each lane of the block to `out` (kLanes
// entries). An id at or beyond `num_slots` is the index failure of the
// one-sample evaluation.
using LaneKernel = void (*)(const LaneExpression& e, const LaneBlock& block, double* out);

// The kernel for the widest vector instructions this processor runs; every
// kernel gives the same results.
LaneKernel best_lane_kernel();

}  // namespace ov::evaluation
