// Requirement checking, execution and backward mapping of pass lists.
//
// The model moves from pass to pass and results move into the cache; the
// only copies are the cache copies of pipelines and if-else branches and the
// name texts. Each log entry of a transformation that stored a result, and of
// an if-else pass, shares that result, so the backward step of the entry sees
// its own result even when a later pass of the same name replaced it in the
// final cache.
#include "transform/execution/execution.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "error/error.h"

namespace ov::execution {

Status check_requirements(const PassList& passes) {
  NameSet satisfied;
  for (const Pass& pass : passes) {
    const std::string name = pass.name();
    for (const std::string& r : pass.requirements()) {
      if (!satisfied.contains(r)) {
        return Error(ErrorKind::Compilation,
                     "Dependency issue: Pass '" + name + "' requires '" + r + "', which is not satisfied.");
      }
    }
    satisfied.insert(name);
    if (const TransformationPass* t = pass.transformation()) {
      for (const std::string& inv : t->invalidates()) satisfied.erase(inv);
    }
    if (const PipelinePass* p = pass.pipeline()) {
      p->satisfies().for_each([&satisfied](const std::string& n) { satisfied.insert(n); });
    }
  }
  return ok_status();
}

namespace {

// What one pass leaves in the log besides its timing and name.
struct StepOutcome {
  ActionType kind = ActionType::DidNothing;
  std::optional<ExecutionLog> components;
  SharedResult record;
  std::shared_ptr<const PassList> ran;
};

SharedResult share(AnalysisResult result) { return std::make_shared<const AnalysisResult>(std::move(result)); }

Result<StepOutcome> run_transformation(const TransformationPass& pass, Model& model, AnalysisCache& cache) {
  OV_TRY(TransformationOutcome outcome, pass.run(std::move(model), cache));
  model = std::move(outcome.model);
  StepOutcome step;
  switch (outcome.action) {
    case ActionType::DidTransform:
      if (outcome.analysis) {
        step.record = share(std::move(*outcome.analysis));
        cache.insert_shared(pass.name(), step.record);
        step.kind = ActionType::DidAnalysisTransform;
      } else {
        step.kind = ActionType::DidTransform;
      }
      return step;
    case ActionType::DidNothing:
      step.kind = ActionType::DidNothing;
      return step;
    default:
      // Any other action is a fault of the pass (one written in Python can
      // return any), reported as its error.
      return pass.pass_error("unexpected action type from TransformationPass!");
  }
}

Result<StepOutcome> run_analysis(std::optional<AnalysisResult> result, const std::string& name,
                                 AnalysisCache& cache) {
  StepOutcome step;
  if (result) {
    cache.insert(name, std::move(*result));
    step.kind = ActionType::DidAnalysis;
  }
  return step;
}

Result<StepOutcome> run_pass(const Pass& pass, Model& model, AnalysisCache& cache, const PassList& top_level) {
  switch (pass.kind()) {
    case PassKind::Transformation:
      return run_transformation(*pass.transformation(), model, cache);
    case PassKind::Analysis: {
      const AnalysisPass& a = *pass.analysis();
      OV_TRY(std::optional<AnalysisResult> result, a.run(model, cache));
      return run_analysis(std::move(result), a.name(), cache);
    }
    case PassKind::MetaAnalysis: {
      const MetaAnalysisPass& m = *pass.meta_analysis();
      OV_TRY(std::optional<AnalysisResult> result, m.run(top_level, cache));
      return run_analysis(std::move(result), m.name(), cache);
    }
    case PassKind::IfElse: {
      const IfElsePass& ie = *pass.if_else();
      OV_TRY(IfElseRun run, ie.run(std::move(model), cache, top_level));
      model = std::move(run.ir.model);
      StepOutcome step;
      step.kind = ActionType::DidIfElse;
      step.record = share(run.info);
      // The branch's cache is merged after the insert: an older entry under
      // the pass's name in the branch's copy is what the cache keeps.
      cache.insert_shared(ie.name(), step.record);
      cache.merge(std::move(run.ir.cache));
      step.components = std::move(run.ir.execution_log);
      step.ran = std::move(run.ir.ran_passes);
      return step;
    }
    case PassKind::Pipeline: {
      OV_TRY(IR ir, pass.pipeline()->run(std::move(model), cache, top_level));
      model = std::move(ir.model);
      cache.merge(std::move(ir.cache));
      StepOutcome step;
      step.kind = ActionType::DidPipeline;
      step.components = std::move(ir.execution_log);
      step.ran = std::move(ir.ran_passes);
      return step;
    }
  }
  fail("pass kind out of range");
}

}  // namespace

Result<IR> execute(const PassList& passes, Model model, AnalysisCache cache, const PassList& top_level) {
  ExecutionLog log;
  log.reserve(passes.size());
  for (const Pass& pass : passes) {
    const SystemTime start = Timing::now();
    OV_TRY(StepOutcome step, run_pass(pass, model, cache, top_level));
    LogElement entry;
    entry.timing = Timing::from_start(start);
    entry.pass_name = pass.name();
    entry.components = std::move(step.components);
    entry.kind = step.kind;
    entry.record = std::move(step.record);
    entry.ran = std::move(step.ran);
    log.push_back(std::move(entry));
  }
  return IR{std::move(model), std::move(cache), std::move(log), std::nullopt};
}

namespace {

// The cache the backward step of `pass` reads: the final cache itself when it
// already holds `record` (or there is none), else a copy in `overlaid` with
// the record on top.
const AnalysisCache& cache_for(const TransformationPass& pass, const IR& ir, const SharedResult& record,
                               std::optional<AnalysisCache>& overlaid) {
  if (!record) return ir.cache;
  const std::string name = pass.name();
  if (ir.cache.get_shared(name) == record) return ir.cache;
  overlaid = ir.cache.clone();
  overlaid->insert_shared(name, record);
  return *overlaid;
}

bool transformed(const LogElement& entry) {
  return entry.kind == ActionType::DidTransform || entry.kind == ActionType::DidAnalysisTransform;
}

// The columns that the step mapped back after entry i removes unread, when
// that step is a transformation's (analyses in between map nothing back).
std::span<const std::string> removed_after(const PassList& passes, const ExecutionLog& entries, std::size_t i,
                                           const IR& ir, std::optional<AnalysisCache>& overlaid) {
  for (std::size_t j = i; j-- > 0;) {
    const Pass& pass = passes[j];
    switch (pass.kind()) {
      case PassKind::Analysis:
      case PassKind::MetaAnalysis:
        continue;
      case PassKind::Transformation:
        if (!transformed(entries[j])) continue;
        return pass.transformation()->unread_columns_removed(
            cache_for(*pass.transformation(), ir, entries[j].record, overlaid));
      case PassKind::IfElse:
      case PassKind::Pipeline:
        return {};
    }
  }
  return {};
}

Result<Solution> transformation_backwards(const PassList& passes, const ExecutionLog& entries, std::size_t i,
                                          Solution solution, const IR& ir) {
  const TransformationPass& pass = *passes[i].transformation();
  std::optional<AnalysisCache> own, next;
  const AnalysisCache& cache = cache_for(pass, ir, entries[i].record, own);
  const std::span<const std::string> removed = removed_after(passes, entries, i, ir, next);
  if (removed.empty()) return pass.backwards(std::move(solution), cache);
  return pass.backwards_before_removal(std::move(solution), cache, removed);
}

}  // namespace

Result<Solution> backwards(const PassList& passes, Solution solution, const IR& ir, const ExecutionLog* log) {
  const ExecutionLog& entries = log ? *log : ir.execution_log;
  const std::size_t n = std::min(passes.size(), entries.size());
  for (std::size_t i = n; i-- > 0;) {
    const Pass& pass = passes[i];
    const LogElement& entry = entries[i];
    switch (pass.kind()) {
      case PassKind::Transformation:
        if (transformed(entry)) {
          OV_TRY(solution, transformation_backwards(passes, entries, i, std::move(solution), ir));
        }
        break;
      case PassKind::IfElse:
        if (entry.kind == ActionType::DidIfElse && entry.components) {
          if (entry.ran) {
            OV_TRY(solution, backwards(*entry.ran, std::move(solution), ir, &*entry.components));
          } else {
            OV_TRY(solution,
                   pass.if_else()->backwards(std::move(solution), ir, *entry.components, entry.record.get()));
          }
        }
        break;
      case PassKind::Pipeline:
        if (entry.kind == ActionType::DidPipeline && entry.components) {
          if (entry.ran) {
            OV_TRY(solution, backwards(*entry.ran, std::move(solution), ir, &*entry.components));
          } else {
            OV_TRY(solution, pass.pipeline()->backwards(std::move(solution), ir, *entry.components));
          }
        }
        break;
      case PassKind::Analysis:
      case PassKind::MetaAnalysis:
        break;
    }
  }
  return solution;
}

}  // namespace ov::execution
