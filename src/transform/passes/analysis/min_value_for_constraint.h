// Per constraint, the sum of the negative coefficients of its lhs (the
// constant included): the least value of the lhs when every variable lies in
// [0, 1]. Types and bounds of the variables are not read; the pass that
// sizes slack variables widens it where the bounds demand.
#pragma once

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {
// The sum of the negative coefficients, starting from -0.0; NaN is skipped.
double negative_coefficient_sum(const Expression& lhs);
// The sum under the key of every constraint, in collection order.
MinConstraintValues min_constraint_values(const Model& model);
}  // namespace transform

class MinValueForConstraintAnalysis final : public AnalysisPass {
 public:
  void fmt(std::string& out) const override { out += "MinValueForConstraintAnalysis"; }
  std::string name() const override { return "min-value-for-constraint"; }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<AnalysisPass> clone_box() const override {
    return std::make_unique<MinValueForConstraintAnalysis>(*this);
  }
  Result<std::optional<AnalysisResult>> run(const Model& model, const AnalysisCache&) const override {
    return std::optional<AnalysisResult>(transform::min_constraint_values(model));
  }
};

}  // namespace ov
