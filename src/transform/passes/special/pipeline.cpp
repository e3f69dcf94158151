// Pipelines: construction with the requirement bookkeeping, run over a copy
// of the cache, backward mapping through the nested log, and the debug form.
#include "transform/passes/special/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "error/error.h"
#include "transform/execution/execution.h"

namespace ov {

namespace {

std::atomic<std::uint64_t> g_pipeline_counter{0};

}  // namespace

Pipeline::Pipeline(PassList passes, std::optional<std::string> name) {
  // Every construction takes a number, named or not.
  const std::uint64_t n = g_pipeline_counter.fetch_add(1, std::memory_order_seq_cst);
  name_ = name ? std::move(*name) : "pipeline-" + std::to_string(n);
  for (const Pass& p : passes) account(effects_of(p));
  passes_ = std::move(passes);
}

Pipeline::Effects Pipeline::effects_of(const Pass& pass) {
  Effects e;
  e.requirements = pass.requirements();
  if (const TransformationPass* t = pass.transformation()) e.invalidates = t->invalidates();
  if (const PipelinePass* p = pass.pipeline()) e.satisfies = p->satisfies();
  e.name = pass.name();
  e.depth = pass.nesting_depth();
  return e;
}

// Unlike the requirement check, the pass's own name goes in after its
// invalidated names are removed: a transformation invalidating its own name
// keeps it here.
void Pipeline::account(const Effects& e) {
  for (const std::string& r : e.requirements) {
    if (!satisfied_.contains(r)) required_.insert(r);
  }
  for (const std::string& name : e.invalidates) satisfied_.erase(name);
  e.satisfies.for_each([this](const std::string& name) { satisfied_.insert(name); });
  satisfied_.insert(e.name);
  depth_ = std::max(depth_, e.depth + 1);
}

// In place: a refused pass (one whose answers fail) has changed nothing; the
// bookkeeping changes once the pass is in the list.
void Pipeline::add(Pass pass) {
  const Effects effects = effects_of(pass);
  passes_.push_back(std::move(pass));
  account(effects);
}

Result<IR> Pipeline::run(Model model, const AnalysisCache& cache, const PassList& top_level) const {
  return execution::execute(passes_, std::move(model), cache.clone(), top_level);
}

Result<Solution> Pipeline::backwards(Solution solution, const IR& ir, const ExecutionLog& log) const {
  return execution::backwards(passes_, std::move(solution), ir, &log);
}

void Pipeline::fmt(std::string& out) const {
  out += "Pipeline { passes: ";
  fmt_debug_list(out, passes_);
  out += ", required: ";
  required_.fmt_debug(out);
  out += ", satisfied: ";
  satisfied_.fmt_debug(out);
  out += ", name: ";
  write_debug_string(out, name_);
  out += ", hide_inner: ";
  out += hide_inner_ ? "true" : "false";
  out += " }";
}

}  // namespace ov
