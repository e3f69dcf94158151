// The three operations that drive every pass list: the static requirement
// check, execution in order with the log, and the backward mapping of a
// solution through that log from the last pass to the first.
#pragma once

#include <optional>

#include "transform/base/pass.h"

namespace ov::execution {

// "Dependency issue: Pass '{}' requires '{}', which is not satisfied." as a
// `Compilation` error for the first missing requirement.
Status check_requirements(const PassList& passes);

// Runs `passes` over `model` and `cache`; the first error ends the run and
// nothing of it survives. The IR has no input model.
Result<IR> execute(const PassList& passes, Model model, AnalysisCache cache, const PassList& top_level);

// Pairs pass i with log entry i (of `log`, or of the IR's log when none is
// given) and maps back from the last pair to the first. Each transformation
// reads the IR's final cache with its own record of the run on top.
Result<Solution> backwards(const PassList& passes, Solution solution, const IR& ir,
                           const ExecutionLog* log = nullptr);

}  // namespace ov::execution
