// The pipeline adapter: a `PyPipeline` object standing in a pass list. Every
// operation reads the object's pipeline as it is at that moment, so a
// pipeline changed after it was handed on is seen changed; a run works on a
// copy, which also travels with the log so that mapping back walks the
// passes that ran.
#pragma once

#include "python/transform/adapters/common.h"
#include "transform/base/pass.h"

namespace ov::py {

class PyPipelineAdapter final : public PipelinePass, public ForeignPass, public HeldObject {
 public:
  using HeldObject::HeldObject;

  void fmt(std::string& out) const override { fmt_object(out); }
  std::string name() const override;
  std::vector<std::string> requirements() const override;
  std::unique_ptr<PipelinePass> clone_box() const override { return std::make_unique<PyPipelineAdapter>(*this); }
  Result<IR> run(Model model, const AnalysisCache& cache, const PassList& top_level) const override;
  Result<Solution> backwards(Solution solution, const IR& ir, const ExecutionLog& log) const override;
  // Pipelines are changed through `PyPipeline`'s own methods; nothing calls
  // these on an adapter, and they change nothing.
  void clear() override {}
  void add(Pass) override {}
  NameSet satisfies() const override;
  std::string render() const override;
  void render_to(std::string& out, std::string_view indent) const override;
  std::size_t len() const override;
  PassList passes() const override;
  // The wrapped pipeline's, as it is now.
  std::size_t nesting_depth() const override;
  const ForeignPass* as_any() const override { return this; }
};

}  // namespace ov::py
