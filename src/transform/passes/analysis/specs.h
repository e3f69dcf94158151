// Two analyses of a model's shape: "specs" records the model's `ModelSpecs`,
// "check-specs" stops a run when the model does not meet required specs.
#pragma once

#include "transform/base/pass_interfaces.h"

namespace ov {

class SpecsAnalysis final : public AnalysisPass {
 public:
  void fmt(std::string& out) const override { out += "SpecsAnalysis"; }
  std::string name() const override { return "specs"; }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<AnalysisPass> clone_box() const override { return std::make_unique<SpecsAnalysis>(*this); }
  Result<std::optional<AnalysisResult>> run(const Model& model, const AnalysisCache&) const override {
    return std::optional<AnalysisResult>(model.get_specs());
  }
};

class CheckModelSpecsAnalysis final : public AnalysisPass {
 public:
  explicit CheckModelSpecsAnalysis(ModelSpecs specs) : specs_(specs) {}
  const ModelSpecs& specs() const { return specs_; }

  // "CheckModelSpecsAnalysis { specs: Specs { sense: None, vtypes: Some(EnumSet(Binary | Spin)), ... } }"
  void fmt(std::string& out) const override;
  std::string name() const override { return "check-specs"; }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<AnalysisPass> clone_box() const override {
    return std::make_unique<CheckModelSpecsAnalysis>(*this);
  }
  // Stores nothing; a model that does not meet the specs is the pass's error.
  Result<std::optional<AnalysisResult>> run(const Model& model, const AnalysisCache& cache) const override;

 private:
  ModelSpecs specs_;
};

// The debug form of specs: "Specs { sense: ..., ..., max_num_variables: ... }".
void fmt_specs_debug(std::string& out, const ModelSpecs& specs);

}  // namespace ov
