// The adapter of a transformation written in Python: `_run` gets the model
// the engine is rewriting and a copy of the cache, and answers one of three
// outcome shapes; `_backwards` gets the solution and a copy of the cache, and
// hands back a solution that nothing else holds.
#pragma once

#include "python/transform/adapters/common.h"
#include "transform/base/pass_interfaces.h"

namespace ov::py {

class PyTransformationPassAdapter final : public TransformationPass, public ForeignPass, public HeldObject {
 public:
  using HeldObject::HeldObject;

  void fmt(std::string& out) const override { fmt_object(out); }
  std::string name() const override { return read_name(object()); }
  std::vector<std::string> requirements() const override { return read_texts(object(), "requires"); }
  std::unique_ptr<TransformationPass> clone_box() const override {
    return std::make_unique<PyTransformationPassAdapter>(*this);
  }
  std::vector<std::string> invalidates() const override { return read_texts(object(), "invalidates"); }
  Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
  Result<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;
  const ForeignPass* as_any() const override { return this; }
};

}  // namespace ov::py
