// The change of a model's optimisation sense: the objective is negated, and a
// solution of the turned model gets its objective values negated and its
// sense flipped back.
#pragma once

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {
// Negates the objective (every coefficient and the offset times -1.0) and
// sets `target` when the model's sense differs from it; true when it did.
bool change_sense(Model& model, Sense target);
// Flips the sign of every objective value and flips the sense; raw energies
// and samples stay.
void change_sense_backwards(Solution& solution);
}  // namespace transform

class ChangeSensePass final : public TransformationPass {
 public:
  explicit ChangeSensePass(Sense sense) : sense_(sense) {}
  Sense sense() const { return sense_; }

  void fmt(std::string& out) const override;  // "ChangeSensePass { sense: Min }"
  std::string name() const override { return "change-sense"; }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<TransformationPass> clone_box() const override { return std::make_unique<ChangeSensePass>(*this); }
  std::vector<std::string> invalidates() const override { return {"specs"}; }
  Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
  // Always flips: execution calls it only after a run that transformed.
  Result<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;

 private:
  Sense sense_;
};

}  // namespace ov
