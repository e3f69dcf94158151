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
  for (const Pass& p : passes) account(p);
  passes_ = std::move(passes);
}

// Unlike the requirement check, the pass's own name goes in after its
// invalidated names are removed: a transformation invalidating its own name
// keeps it here.
void Pipeline::account(const Pass& pass) {
  for (const std::string& r : pass.requirements()) {
    if (!satisfied_.contains(r)) required_.insert(r);
  }
  if (const TransformationPass* t = pass.transformation()) {
    for (const std::string& name : t->invalidates()) satisfied_.erase(name);
  }
  if (const PipelinePass* p = pass.pipeline()) {
    p->satisfies().for_each([this](const std::string& name) { satisfied_.insert(name); });
  }
  satisfied_.insert(pass.name());
  depth_ = std::max(depth_, pass.nesting_depth() + 1);
}

void Pipeline::add(Pass pass) {
  account(pass);
  passes_.push_back(std::move(pass));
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
