// Bounded integer variables replaced by weighted sums of new binary variables
// plus a constant: an integer x in [L, U] becomes L + w0·x_b0 + w1·x_b1 + ...
// with the weights 1, 2, 4, ..., 2^(k-1) and last U - L - 2^k + 1 for
// k = floor(log2(U - L)), so that exactly the integers of [L, U] can be
// formed. A solution is mapped back by folding the bit columns into integer
// columns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/model.h"

namespace ov::transform {

inline constexpr std::string_view kIntegerToBinaryName = "integer-to-binary";

// One replaced integer: its name, its lower bound (the constant of the sum)
// and its bits with their weights, in creation order. An integer of one
// value has no bits.
struct BitExpansion {
  std::string name;
  std::int64_t offset = 0;
  std::vector<std::pair<std::string, std::uint64_t>> bits;
};

// The weights of a range R >= 1.
std::vector<std::uint64_t> bit_weights(std::uint64_t range);

// Replaces every integer variable of the environment, in its order, and
// returns what was replaced (empty: nothing changed). Errors: `Internal` for
// an unbounded side; a `TransformationPass` error naming the variable for an
// empty range, or a range or bound too large for the weights to add up
// exactly in floats (2^53); the environment's `VariableExists` for a taken
// bit name.
Result<std::vector<BitExpansion>> integer_to_binary(Model& model);

// Replaces the bit columns of each expansion by an integer column (in
// place of a column of that name, else last) and merges the samples that
// became equal. A missing bit column is a `TransformationPass` error.
Status integer_to_binary_backwards(Solution& solution, std::span<const BitExpansion> expansions);

}  // namespace ov::transform
