// Less-or-equal constraints turned into equalities with one integer slack
// variable each: lhs <= rhs becomes lhs - s == 0 with s in [lower, rhs]. The
// slack's lower bound is the cached minimum of the lhs, widened to a lower
// bound the variables' bounds guarantee, so that every feasible point keeps
// a slack value (unbounded when the lhs is). A solution is mapped back by
// dropping the slack columns.
#pragma once

#include <span>
#include <string_view>

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {

inline constexpr std::string_view kLeToEqName = "le-to-eq-constraints";

// Rewrites every `<=` constraint in collection order and returns the names
// of the slack variables, in creation order (empty: nothing changed).
// Errors: `NoConstraintForKey` for a key without a cached minimum; a
// `TransformationPass` error naming the constraint when its rhs is whole
// but its lhs can take non-integral values; the environment's errors for
// the slack (a fractional rhs gives `InvalidBounds`).
Result<TextList> le_to_eq(Model& model, const MinConstraintValues& min_values);

// Removes the slack columns and merges the samples that became equal (the
// merge's failure, counts beyond 64 bits, is returned).
Status le_to_eq_backwards(Solution& solution, std::span<const std::string> slack_names);

}  // namespace transform

class LeToEqConstraintsPass final : public TransformationPass {
 public:
  void fmt(std::string& out) const override { out += "LeToEqConstraintsPass"; }
  std::string name() const override { return std::string(transform::kLeToEqName); }
  std::vector<std::string> requirements() const override { return {"min-value-for-constraint"}; }
  std::unique_ptr<TransformationPass> clone_box() const override {
    return std::make_unique<LeToEqConstraintsPass>(*this);
  }
  std::vector<std::string> invalidates() const override { return {"specs", "min-value-for-constraint"}; }
  Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
  Result<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;
  // The slack columns.
  std::span<const std::string> unread_columns_removed(const AnalysisCache& cache) const override;
};

}  // namespace ov
