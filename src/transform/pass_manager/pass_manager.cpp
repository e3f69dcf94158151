// The pass manager: run with the input copy and the requirement check, and
// the backward mapping with the evaluation on the input copy.
#include "transform/pass_manager/pass_manager.h"

#include "transform/execution/execution.h"

namespace ov {

Result<IR> PassManager::run(Model model) const {
  Model input = model.deep_clone();
  OV_CHECK(execution::check_requirements(passes_));
  OV_TRY(IR ir, execution::execute(passes_, std::move(model), AnalysisCache(), passes_));
  ir.input_model = std::move(input);
  return ir;
}

Result<Solution> PassManager::backwards(Solution solution, const IR& ir) const {
  OV_TRY(Solution mapped, execution::backwards(passes_, std::move(solution), ir));
  if (mapped.obj_values && mapped.total_count() != 0 && !mapped.raw_energies) {
    mapped.raw_energies = *mapped.obj_values;
  }
  if (ir.input_model) return ir.input_model->evaluate(mapped);
  return mapped;
}

void PassManager::fmt_debug(std::string& out) const {
  out += "PassManager { passes: ";
  fmt_debug_list(out, passes_);
  out += " }";
}

std::string PassManager::debug() const {
  std::string out;
  fmt_debug(out);
  return out;
}

}  // namespace ov
