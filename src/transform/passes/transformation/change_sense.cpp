/*
 * Switches the model between minimizing and maximizing by negating the objective. A solution is
 * mapped back by negating its objective values and flipping its recorded sense.
 */
#include "transform/passes/transformation/change_sense.h"

namespace ov {

namespace transform {

bool change_sense(Model& model, Sense target) {
  // If the model is already in the target sense, nothing changes and the pass reports no
  // transformation.
  if (model.sense() == target) return false;
  model.objective().mul_assign_scalar(-1.0);
  model.set_sense(target);
  return true;
}

void change_sense_backwards(Solution& solution) {
  if (solution.obj_values) {
    for (double& v : *solution.obj_values) v = -v;
  }
  solution.sense = solution.sense == Sense::Min ? Sense::Max : Sense::Min;
}

}  // namespace transform

void ChangeSensePass::fmt(std::string& out) const {
  out += "ChangeSensePass { sense: ";
  out += sense_ == Sense::Min ? "Min" : "Max";
  out += " }";
}

Result<TransformationOutcome> ChangeSensePass::run(Model model, const AnalysisCache&) const {
  if (!transform::change_sense(model, sense_)) return TransformationOutcome::nothing(std::move(model));
  return TransformationOutcome::transformed(std::move(model));
}

Result<Solution> ChangeSensePass::backwards(Solution solution, const AnalysisCache&) const {
  transform::change_sense_backwards(solution);
  return solution;
}

}  // namespace ov
