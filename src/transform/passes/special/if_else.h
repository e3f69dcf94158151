// The if-else pass: a condition on the analysis cache picks one of two
// pipelines at run time. The choice is recorded under the pass's name in the
// cache and on the pass's log entry; mapping back follows the log entry, so
// the pass maps back through the branch that ran even when the same pass ran
// again later and the cache now holds the later choice.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transform/base/pass_interfaces.h"

namespace ov {

// The branch a run of an if-else pass produced, and which branch it was.
struct IfElseRun {
  IR ir;
  IfElseInfo info;
};

class IfElsePass {
 public:
  // `requires` is `requirements` followed by both branches' requirements; an
  // unnamed pass is named "if-else-{n}" from a process-wide counter that
  // advances only for unnamed passes.
  IfElsePass(std::vector<std::string> requirements, std::unique_ptr<Condition> condition,
             std::unique_ptr<PipelinePass> then, std::unique_ptr<PipelinePass> otherwise,
             std::optional<std::string> name = std::nullopt);

  // Deep copies: the condition and both branches through their `clone_box`.
  IfElsePass(const IfElsePass& other);
  IfElsePass& operator=(const IfElsePass& other);
  IfElsePass(IfElsePass&&) noexcept = default;
  IfElsePass& operator=(IfElsePass&&) noexcept = default;
  ~IfElsePass();

  IfElsePass clone() const { return *this; }

  const std::vector<std::string>& requirements() const { return requires_; }
  const Condition& condition() const { return *condition_; }
  const PipelinePass& then_branch() const { return *then_; }
  const PipelinePass& otherwise_branch() const { return *otherwise_; }
  const std::string& name() const { return name_; }
  // One more than the deeper branch, as the branches were at construction.
  std::size_t nesting_depth() const { return depth_; }

  // Evaluates the condition on `cache` and runs the chosen branch; failures
  // of either are `IfElsePass` errors carrying the inner error's text.
  Result<IfElseRun> run(Model model, const AnalysisCache& cache, const PassList& top_level) const;
  // Maps back through the branch `record` names (the `IfElseInfo` of the log
  // entry); without a record, through the branch named by the cache entry of
  // this pass, and unchanged when there is none. Branch errors pass unchanged.
  Result<Solution> backwards(Solution solution, const IR& ir, const ExecutionLog& components,
                             const AnalysisResult* record = nullptr) const;

  // "IfElsePass { requires: [...], condition: ..., then: ..., otherwise: ..., name: \"...\" }".
  void fmt_debug(std::string& out) const;
  // The two-column block of the display form.
  std::string render() const;

 private:
  std::vector<std::string> requires_;
  std::unique_ptr<Condition> condition_;
  std::unique_ptr<PipelinePass> then_;
  std::unique_ptr<PipelinePass> otherwise_;
  std::string name_;
  std::size_t depth_;
};

}  // namespace ov
