// Equality constraints moved into the objective as quadratic penalties: each
// lhs == rhs adds ±w·(lhs - rhs)^2 and is removed, with w the cached
// max-bias (1.0 when it is zero) times the scaling factor. The sign follows
// the sense, so that a violation always makes the objective worse: added
// for `Min`, subtracted for `Max`.
#pragma once

#include <string_view>

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {

inline constexpr std::string_view kEqualityToPenaltyName = "equality-constraints-to-quadratic-penalty";

inline constexpr std::string_view kInequalityLeftText =
    "cannot move inequality constraints to objective. Transform inequality constraints to equality constraints "
    "using the 'GeToLeConstraintsPass' and the 'LeToEqConstraintsPass' first.";

// The penalty weight of a max-bias and a scaling factor (before the sign).
double penalty_weight(double max_bias, double scaling);

// Moves every constraint into the objective; true when there was one. An
// inequality constraint is the `Internal` error above.
Result<bool> equality_to_penalty(Model& model, double max_bias, double scaling);

}  // namespace transform

class EqualityConstraintsToQuadraticPenalty final : public TransformationPass {
 public:
  explicit EqualityConstraintsToQuadraticPenalty(double penalty_scaling) : penalty_scaling_(penalty_scaling) {}
  double penalty_scaling() const { return penalty_scaling_; }

  // "EqualityConstraintsToQuadraticPenalty { penalty_scaling: 2.0 }"
  void fmt(std::string& out) const override;
  std::string name() const override { return std::string(transform::kEqualityToPenaltyName); }
  std::vector<std::string> requirements() const override { return {"max-bias"}; }
  std::unique_ptr<TransformationPass> clone_box() const override {
    return std::make_unique<EqualityConstraintsToQuadraticPenalty>(*this);
  }
  std::vector<std::string> invalidates() const override { return {"specs"}; }
  Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
  Result<Solution> backwards(Solution solution, const AnalysisCache&) const override { return solution; }

 private:
  double penalty_scaling_;
};

}  // namespace ov
