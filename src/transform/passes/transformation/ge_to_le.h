// Greater-or-equal constraints rewritten as less-or-equal ones by negating
// both sides: lhs >= rhs becomes -lhs <= -rhs under the same key and name.
// The feasible set and the variables stay, so solutions map back unchanged.
#pragma once

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {
// Rewrites every `>=` constraint in place; true when there was one.
bool ge_to_le(Model& model);
}  // namespace transform

class GeToLeConstraintsPass final : public TransformationPass {
 public:
  void fmt(std::string& out) const override { out += "GeToLeConstraintsPass"; }
  std::string name() const override { return "ge-to-le-constraints"; }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<TransformationPass> clone_box() const override {
    return std::make_unique<GeToLeConstraintsPass>(*this);
  }
  std::vector<std::string> invalidates() const override { return {"specs"}; }
  Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
  Result<Solution> backwards(Solution solution, const AnalysisCache&) const override { return solution; }
};

}  // namespace ov
