// Bounded integer variables replaced by weighted sums of new binary variables
// plus a constant: an integer x in [L, U] becomes L + w0·x_b0 + w1·x_b1 + ...
// with the weights 1, 2, 4, ..., 2^(k-1) and last U - L - 2^k + 1 for
// k = floor(log2(U - L)), so that exactly the integers of [L, U] can be
// formed. Offsets are signed (negative lower bounds), an integer of one value
// becomes that constant with no bits, and ranges or bounds from 2^53 on are
// refused, since the weighted sums would no longer be exact in floats. A
// solution is mapped back by folding the bit columns into integer columns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {

inline constexpr std::string_view kIntegerToBinaryName = "integer-to-binary";

// The weights of a range R (none for 0).
std::vector<std::uint64_t> bit_weights(std::uint64_t range);

// Replaces every integer variable of the environment, in its order, bits
// created integer by integer; an empty record means nothing changed.
// Errors: `Internal` for an unbounded side; a `TransformationPass` error
// naming the variable for an upper bound below the lower one or a range or
// bound of 2^53 or more; the environment's `VariableExists` for a taken bit
// name.
Result<IntegerToBinaryInfo> integer_to_binary(Model& model);

// Replaces the bit columns of each integer by an integer column (in place of
// a column of that name, else last) and merges the samples that became
// equal. A missing bit column is a `TransformationPass` error.
//
// An integer named in `removed_next` (columns that the caller removes right
// after, unread) gets no column when its name has none yet and every bit
// column is binary: those sums always form, so leaving them out changes
// nothing once the caller has removed the names and merged equal samples
// again. Its bit columns are still looked for and removed.
Status integer_to_binary_backwards(Solution& solution, const IntegerToBinaryInfo& info,
                                   std::span<const std::string> removed_next = {});

}  // namespace transform

class IntegerToBinaryPass final : public TransformationPass {
 public:
  void fmt(std::string& out) const override { out += "IntegerToBinaryPass"; }
  std::string name() const override { return std::string(transform::kIntegerToBinaryName); }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<TransformationPass> clone_box() const override {
    return std::make_unique<IntegerToBinaryPass>(*this);
  }
  std::vector<std::string> invalidates() const override { return {"specs"}; }
  Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
  Result<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;
  Result<Solution> backwards_before_removal(Solution solution, const AnalysisCache& cache,
                                            std::span<const std::string> removed_next) const override;
};

}  // namespace ov
