/*
 * Negates both sides of each `>=` constraint in place and makes it `<=`, reporting a
 * transformation only when one was found.
 */
#include "transform/passes/transformation/ge_to_le.h"

namespace ov {

namespace transform {

bool ge_to_le(Model& model) {
  bool changed = false;
  ConstraintCollection& constraints = model.constraints();
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    Constraint& c = constraints.constraint_at_index(i);
    if (c.comparator() != Comparator::Ge) continue;
    // Example: x >= 1 becomes -x <= -1.
    c.lhs().mul_assign_scalar(-1.0);
    c.set_rhs(-c.rhs());
    c.set_comparator(Comparator::Le);
    changed = true;
  }
  return changed;
}

}  // namespace transform

Result<TransformationOutcome> GeToLeConstraintsPass::run(Model model, const AnalysisCache&) const {
  if (!transform::ge_to_le(model)) return TransformationOutcome::nothing(std::move(model));
  return TransformationOutcome::transformed(std::move(model));
}

}  // namespace ov
