// The interfaces behind every pass: transformations rewrite a model and map
// solutions back, analyses and meta-analyses compute cached results,
// pipelines group passes, and a condition picks the branch of an if-else
// pass. Built-in passes implement them natively; passes written in Python
// implement them in the binding layer through adapters, which identify
// themselves through `as_any`, so the core never holds an interpreter type.
//
// A model, solution or pass taken by value moves into the callee. The cache
// and the pass list are only read: execution alone changes a cache.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"
#include "core/solution/solution.h"
#include "error/result.h"
#include "transform/base/action_type.h"
#include "transform/base/name_set.h"
#include "transform/execution/analysis_cache.h"
#include "transform/execution/log.h"

namespace ov {

// The dynamic-type view of a pass implemented outside the core. Native passes
// have none; the binding layer's adapters derive from it and return
// themselves, which is how a native pass list is turned back into the
// objects it came from.
class ForeignPass {
 public:
  virtual ~ForeignPass() = default;
};

// What `run` of a transformation returns. Only `DidTransform` and
// `DidNothing` are valid actions; with `DidNothing` the analysis is dropped.
struct TransformationOutcome {
  Model model;
  std::optional<AnalysisResult> analysis;
  ActionType action = ActionType::DidNothing;

  static TransformationOutcome transformed(Model m, std::optional<AnalysisResult> a = std::nullopt) {
    return {std::move(m), std::move(a), ActionType::DidTransform};
  }
  static TransformationOutcome nothing(Model m) { return {std::move(m), std::nullopt, ActionType::DidNothing}; }
};

// The common part of the four pass interfaces.
class BasePass {
 public:
  virtual ~BasePass() = default;
  // Appends the debug form.
  virtual void fmt(std::string& out) const = 0;
  // The pass name: its cache key and the word other passes require.
  virtual std::string name() const = 0;
  // The names of the analyses whose cached results the pass needs.
  virtual std::vector<std::string> requirements() const = 0;
  // Null for every native pass.
  virtual const ForeignPass* as_any() const { return nullptr; }
};

class TransformationPass : public BasePass {
 public:
  virtual std::unique_ptr<TransformationPass> clone_box() const = 0;
  // Analyses this pass makes stale; read only by the static requirement check.
  virtual std::vector<std::string> invalidates() const { return {}; }
  // Rewrites the model. An analysis in the outcome is stored under `name()`
  // when the action is `DidTransform`, and handed back to `backwards`.
  virtual Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const = 0;
  // Maps a solution of the rewritten model to the variables before the
  // rewrite. `cache` is the run's final cache with this pass's own result of
  // that run under its name.
  virtual Result<Solution> backwards(Solution solution, const AnalysisCache& cache) const = 0;
  // The names of the columns that `backwards` removes without reading them
  // (with the same cache); empty when it keeps or reads every column.
  virtual std::span<const std::string> unread_columns_removed(const AnalysisCache&) const { return {}; }
  // `backwards` when the step mapped back right after this one removes the
  // columns named in `removed_next` unread: a column of such a name that
  // this step would only form for that removal may be left out, provided the
  // solution that the next step returns and every error stay the same.
  virtual Result<Solution> backwards_before_removal(Solution solution, const AnalysisCache& cache,
                                                    std::span<const std::string> removed_next) const {
    (void)removed_next;
    return backwards(std::move(solution), cache);
  }
  // `TransformationPass` error: "error in Transformation pass '{name}': {message}".
  Error pass_error(std::string_view message) const;
  Error pass_error(const Error& cause) const { return pass_error(cause.message()); }
};

class AnalysisPass : public BasePass {
 public:
  virtual std::unique_ptr<AnalysisPass> clone_box() const = 0;
  // None stores nothing.
  virtual Result<std::optional<AnalysisResult>> run(const Model& model, const AnalysisCache& cache) const = 0;
  // `AnalysisPass` error: "error in Analysis pass '{name}': {message}".
  Error pass_error(std::string_view message) const;
  Error pass_error(const Error& cause) const { return pass_error(cause.message()); }
};

class MetaAnalysisPass : public BasePass {
 public:
  virtual std::unique_ptr<MetaAnalysisPass> clone_box() const = 0;
  // Reads the top-level pass list of the run, however deep the pass sits.
  virtual Result<std::optional<AnalysisResult>> run(const PassList& top_level, const AnalysisCache& cache) const = 0;
  // `MetaAnalysisPass` error: "error in MetaAnalysis pass '{name}': {message}".
  Error pass_error(std::string_view message) const;
  Error pass_error(const Error& cause) const { return pass_error(cause.message()); }
};

class PipelinePass : public BasePass {
 public:
  virtual std::unique_ptr<PipelinePass> clone_box() const = 0;
  // Runs the passes over a copy of `cache`; the caller merges the returned
  // cache back. The log of the returned IR has one entry per pass.
  virtual Result<IR> run(Model model, const AnalysisCache& cache, const PassList& top_level) const = 0;
  // Maps back through the passes, paired with `log` (this pipeline's nested log).
  virtual Result<Solution> backwards(Solution solution, const IR& ir, const ExecutionLog& log) const = 0;
  virtual void clear() = 0;
  virtual void add(Pass pass) = 0;
  // The names the pipeline leaves available to the passes after it.
  virtual NameSet satisfies() const = 0;
  // The display texts of the passes joined by newlines, no header.
  virtual std::string render() const = 0;
  // Appends `render()` with `indent` after every newline. Nested pipelines
  // write their lines in place this way, so a nesting renders in time
  // proportional to its text.
  virtual void render_to(std::string& out, std::string_view indent) const;
  virtual std::size_t len() const = 0;
  virtual PassList passes() const = 0;
  // How many pipelines and if-else passes nest here, this one included.
  virtual std::size_t nesting_depth() const { return 1; }
};

// Decides the branch of an if-else pass. Implemented by the binding layer's
// Python callable; the core only calls it.
class Condition {
 public:
  virtual ~Condition() = default;
  virtual void fmt(std::string& out) const = 0;
  virtual std::unique_ptr<Condition> clone_box() const = 0;
  virtual Result<bool> call(const AnalysisCache& cache) const = 0;
};

}  // namespace ov
