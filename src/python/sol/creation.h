// The steps the solution constructors share: sample keys and their names,
// the mutual exclusion of `env`, `model` and `sense`, the choice of the
// environment and the sense, the evaluation against a model, and the ending
// that reports a failure or wraps the new solution.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/solution/solution.h"
#include "python/binding/args.h"
#include "python/expr/py_environment.h"
#include "python/model/py_model.h"
#include "python/model/py_model_specs.h"
#include "python/sol/py_solution.h"
#include "python/sol/py_timing.h"
#include "python/sol/sample_keys.h"

namespace ov::py::creation {

// "either `env` or `model` has to be `None`", then the same for `sense`.
PyStatus check_exclusive(bool env, bool model, bool sense);
// The model's environment, else `env`, else the thread's active one.
PyResult<SharedEnvironment> resolve_environment(std::optional<SharedEnvironment> env,
                                                const std::optional<ModelHandles>& model);
// `sense`, else the model's, else `Min`.
Sense resolve_sense(const std::optional<SenseArg>& sense, const std::optional<ModelHandles>& model);
// A new empty solution with the resolved sense and the given timing.
Solution start(const std::optional<SenseArg>& sense, const std::optional<ModelHandles>& model,
               const std::optional<TimingArg>& timing);
// Aggregated when `aggregate` is set (a caller that aggregated its samples
// itself, or knows them distinct, clears it), then evaluated against the
// model when `evaluate` is set and there is a model. `from_dicts` and
// `from_counts` evaluate; `from_arrays` never does: its model gives only the
// environment and the sense.
Result<Solution> finish_core(Solution s, const std::optional<ModelHandles>& model, bool evaluate,
                             bool aggregate = true);
// A failure of kind `VariableNotExisting` raised as `SampleUnexpectedVariable`
// with the same text; a solution wrapped in a new `PySolution`.
PyResult<Ref> wrap(Result<Solution> r);
// The same for a failure alone.
PythonError raise_unexpected(Error e);

// `ValueError` texts of the length checks that lists of samples share.
PyStatus check_counts_length(const std::optional<std::vector<std::uint64_t>>& counts, std::size_t n);
PyStatus check_energies_length(const std::optional<std::vector<double>>& energies, std::size_t n);

}  // namespace ov::py::creation
