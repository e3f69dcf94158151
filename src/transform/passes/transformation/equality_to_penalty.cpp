#include "transform/passes/transformation/equality_to_penalty.h"

#include "core/expression/term/linear.h"
#include "transform/passes/rewrite/term_buffer.h"

namespace ov {

namespace transform {

double penalty_weight(double max_bias, double scaling) {
  const double b = max_bias == 0.0 ? 1.0 : max_bias;
  return b * scaling;
}

Result<bool> equality_to_penalty(Model& model, double max_bias, double scaling) {
  const ConstraintCollection& constraints = model.constraints();
  if (constraints.empty()) return false;
  for (const auto& entry : constraints) {
    if (entry.value.comparator() != Comparator::Eq) return Error(ErrorKind::Internal, std::string(kInequalityLeftText));
  }
  double w = penalty_weight(max_bias, scaling);
  if (model.sense() == Sense::Max) w = -w;
  // Each square is small; the objective is large, so every square is
  // collected first and the objective rewritten once.
  TermBuffer penalties;
  for (const auto& entry : constraints) {
    Expression t = entry.value.lhs().sub_scalar(entry.value.rhs());
    OV_CHECK(t.pow_assign(2));
    t = std::move(t).scaled(w);
    penalties.add_expression(t);
  }
  penalties.add_into(model.objective());
  model.set_constraints(ConstraintCollection());
  return true;
}

}  // namespace transform

void EqualityConstraintsToQuadraticPenalty::fmt(std::string& out) const {
  out += "EqualityConstraintsToQuadraticPenalty { penalty_scaling: ";
  write_debug_f64(out, penalty_scaling_);
  out += " }";
}

Result<TransformationOutcome> EqualityConstraintsToQuadraticPenalty::run(Model model,
                                                                         const AnalysisCache& cache) const {
  const MaxBias* bias = cache.get_as<MaxBias>("max-bias");
  if (bias == nullptr) {
    return Error(ErrorKind::Internal,
                 "expected cache entry 'max-bias' missing, requires 'MaxBiasAnalysis' to be executed first.");
  }
  OV_TRY(bool changed, transform::equality_to_penalty(model, bias->val, penalty_scaling_));
  if (!changed) return TransformationOutcome::nothing(std::move(model));
  return TransformationOutcome::transformed(std::move(model));
}

}  // namespace ov
