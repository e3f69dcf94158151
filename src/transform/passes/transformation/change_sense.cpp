#include "transform/passes/transformation/change_sense.h"

namespace ov::transform {

bool change_sense(Model& model, Sense target) {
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

}  // namespace ov::transform
