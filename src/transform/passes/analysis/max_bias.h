// The largest absolute coefficient of a model's objective: every stored
// linear, quadratic and higher-order coefficient counts, the offset and the
// constraints do not. NaN coefficients are ignored; no terms give 0.0.
#pragma once

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {
double max_bias(const Model& model);
}  // namespace transform

class MaxBiasAnalysis final : public AnalysisPass {
 public:
  void fmt(std::string& out) const override { out += "MaxBiasAnalysis"; }
  std::string name() const override { return "max-bias"; }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<AnalysisPass> clone_box() const override { return std::make_unique<MaxBiasAnalysis>(*this); }
  Result<std::optional<AnalysisResult>> run(const Model& model, const AnalysisCache&) const override {
    return std::optional<AnalysisResult>(MaxBias{transform::max_bias(model)});
  }
};

}  // namespace ov
