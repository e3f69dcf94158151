// The execution log and the result of a run. One `LogElement` per pass that
// completed, in execution order; pipelines and if-else passes nest the log of
// what they ran. Each entry also keeps the result its pass left in the cache
// during that run (`record`), so that mapping a solution back through the
// entry uses what this very run produced even when a later pass of the same
// name replaced the cache entry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "core/timing.h"
#include "transform/base/action_type.h"
#include "transform/execution/analysis_cache.h"

namespace ov {

class Pass;
using PassList = std::vector<Pass>;

struct LogElement {
  Timing timing;
  std::string pass_name;
  // The nested log of a pipeline, or of the branch an if-else pass ran.
  std::optional<std::vector<LogElement>> components;
  ActionType kind = ActionType::DidNothing;
  // What the pass stored under its name in this run: the analysis of a
  // transformation that reported one, the `IfElseInfo` of an if-else pass;
  // null for every other entry.
  SharedResult record;
  // For a pipeline or an if-else pass: the pass list that ran, when the
  // pipeline that ran it may have changed since (one held outside the core,
  // run as a copy). Mapping back then walks this list; null otherwise.
  std::shared_ptr<const PassList> ran;

  // A copy of the list at every depth.
  static std::vector<LogElement> clone(const std::vector<LogElement>& log);
};

using ExecutionLog = std::vector<LogElement>;

// The result of a run: the last model, the cache, the log and (for the pass
// manager) its own copy of the model the run started from.
struct IR {
  Model model;
  AnalysisCache cache;
  ExecutionLog execution_log;
  std::optional<Model> input_model;
  // Set by a `PipelinePass::run` whose pipeline may change before a solution
  // is mapped back: the list it ran. Execution moves it onto the log entry.
  std::shared_ptr<const PassList> ran_passes;
};

}  // namespace ov
