// A pipeline groups passes under one name: it runs them as one pass with a
// nested log and maps back through that log. Two name sets let the
// requirement check treat the group as one pass: `required` (names some pass
// needs and no earlier pass of the pipeline provides) and `satisfied` (names
// left available after the pipeline). Every construction takes a number from
// a process-wide counter, named or not; unnamed pipelines are "pipeline-{n}".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "transform/base/pass.h"

namespace ov {

class Pipeline final : public PipelinePass {
 public:
  explicit Pipeline(PassList passes = {}, std::optional<std::string> name = std::nullopt);

  void fmt(std::string& out) const override;
  std::string name() const override { return name_; }
  std::vector<std::string> requirements() const override { return required_.to_vector(); }
  std::unique_ptr<PipelinePass> clone_box() const override { return std::make_unique<Pipeline>(*this); }
  Result<IR> run(Model model, const AnalysisCache& cache, const PassList& top_level) const override;
  Result<Solution> backwards(Solution solution, const IR& ir, const ExecutionLog& log) const override;
  // Keeps `required` and `satisfied`.
  void clear() override {
    passes_.clear();
    depth_ = 1;
  }
  void add(Pass pass) override;
  NameSet satisfies() const override { return satisfied_; }
  std::string render() const override;
  void render_to(std::string& out, std::string_view indent) const override;
  std::size_t len() const override { return passes_.size(); }
  PassList passes() const override { return passes_; }
  std::size_t nesting_depth() const override { return depth_; }

  // The pipeline block of this pipeline (`fmt_pipeline_block`).
  std::string fmt_display() const;

  const PassList& pass_list() const { return passes_; }
  const NameSet& required() const { return required_; }
  bool hide_inner() const { return hide_inner_; }

 private:
  // What a pass brings to the requirement bookkeeping. A pass written in
  // Python answers each of these by a call that may fail, so all are read
  // before anything changes.
  struct Effects {
    std::vector<std::string> requirements;
    std::vector<std::string> invalidates;
    NameSet satisfies;
    std::string name;
    std::size_t depth = 0;
  };
  static Effects effects_of(const Pass& pass);
  // Requirement bookkeeping for one pass appended to the pipeline.
  void account(const Effects& effects);

  PassList passes_;
  NameSet required_;
  NameSet satisfied_;
  std::string name_;
  bool hide_inner_ = false;
  // 1 + the deepest nesting among the passes as they were added; a nested
  // pipeline that grows later is not seen here.
  std::size_t depth_ = 1;
};

// The pipeline block: "🛢️ {name}\n  " then the render with every newline
// indented by two spaces. Any `PipelinePass`, through `name` and `render`.
void fmt_pipeline_block(std::string& out, const PipelinePass& pipeline);

}  // namespace ov
