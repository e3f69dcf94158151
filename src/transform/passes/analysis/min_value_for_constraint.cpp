/*
 * Computes, per constraint, the sum of the negative coefficients and the constant of its lhs, read
 * from the linear, quadratic and higher-order parts, and stores it under the constraint's key.
 */
#include "transform/passes/analysis/min_value_for_constraint.h"

namespace ov::transform {

double negative_coefficient_sum(const Expression& lhs) {
  double v = -0.0;
  auto take = [&](double c) {
    // NaN fails c < 0.0, so it is never added.
    if (c < 0.0) v += c;
  };
  for (const auto& t : lhs.linear().biases()) take(t.bias);
  if (lhs.quadratic()) lhs.quadratic()->for_each([&](VarId, VarId, double bias) { take(bias); });
  if (lhs.higher_order()) {
    for (const auto& entry : *lhs.higher_order()) take(entry.value);
  }
  take(lhs.offset());
  return v;
}

MinConstraintValues min_constraint_values(const Model& model) {
  MinConstraintValues out;
  out.vals.reserve(model.constraints().size());
  for (const auto& entry : model.constraints()) out.vals.insert(entry.key, negative_coefficient_sum(entry.value.lhs()));
  return out;
}

}  // namespace ov::transform
