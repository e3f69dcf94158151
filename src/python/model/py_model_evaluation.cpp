// The members of `PyModel` that read a model against a solution or one of
// its samples. Lock order: `evaluate` takes the model's read lock, then the
// solution's; `violated_constraints` the solution's, then the model's;
// `evaluate_sample` never holds both.
#include "core/solution/sample_view.h"
#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/model/py_constraint_collection.h"
#include "python/model/py_model.h"
#include "python/sol/py_solution.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

using ModelRef = SelfRef<PyModel>;

// The solution arrives as a shared holder. Both read guards live only inside the lambda, so they
// are released before the error is raised or the Python object is built.
PyResult<Ref> model_evaluate(const ModelRef& self, Shared<Solution> solution) {
  Result<Solution> r = [&] {
    auto m = self->model.read();
    auto s = solution.read();
    return m->evaluate(*s);
  }();
  // A failed evaluation returns here as a Python error, so no solution object is made.
  OV_PY_TRY(Solution out, raise_error(std::move(r)));
  return new_solution_object(std::move(out));
}

// The sample is first copied out to a one-sample solution, and the model then evaluates that copy.
PyResult<NewObject<PyResultView>> model_evaluate_sample(const ModelRef& self, SampleViewArg sample) {
  const SamplePosition& at = sample.sample;
  // The solution's read guard is a temporary that ends with this statement. It is gone before the
  // model's lock is taken on the next line.
  Solution one = at.solution.read()->single_sample(static_cast<std::size_t>(at.index));
  // The model's guard is likewise dropped at the end of the statement, before the error check.
  OV_PY_TRY(Solution evaluated, raise_error(self->model.read()->evaluate(one)));
  // The evaluated copy gets a fresh holder of its own. It holds exactly one sample, so the view
  // points at index 0.
  return NewObject<PyResultView>{SamplePosition{Shared<Solution>::make(std::move(evaluated)), 0}};
}

PyResult<NewObject<PyConstraintCollection>> model_violated_constraints(const ModelRef& self, SampleViewArg sample) {
  const SamplePosition& at = sample.sample;
  // `SampleView` reads the sample in place instead of copying it, so the solution's guard must
  // outlive the call. Both guards drop when the lambda returns.
  Result<ConstraintCollection> r = [&] {
    auto s = at.solution.read();
    auto m = self->model.read();
    return m->violated_constraints(SampleView(*s, static_cast<std::size_t>(at.index)));
  }();
  OV_PY_TRY(ConstraintCollection violated, raise_error(std::move(r)));
  // The result is a new collection built from the returned constraints, so later changes to the
  // model do not reach it.
  return NewObject<PyConstraintCollection>{CcContent::fresh(std::move(violated))};
}

constexpr const char* kEvaluateDoc =
    "A copy of `solution` with objective values, feasibility and constraint and bound flags\n"
    "computed for this model.\n\n"
    "Constraints and bounds are compared exactly, with no tolerance: a value 1e-15 past a bound\n"
    "or a right-hand side (as an LP solver's optimal point may be) makes the sample infeasible.\n\n"
    "The copy keeps the solution's sense, not the model's: `PySolution.best` of a minimising\n"
    "solution evaluated on a maximising model picks the lowest objective value. Give the sense\n"
    "when the solution is made: pass the sense, or the model (whose sense is taken), to\n"
    "`PySolution.from_dicts`, `PySolution.from_arrays` or the other constructors.\n\n"
    "Raises\n------\nPyEvaluationError\n    If a sample lacks a variable of the model.";

constexpr const char* kEvaluateSampleDoc =
    "A result view of the sample view `sample` evaluated against this model, on a new\n"
    "one-sample solution.\n\n"
    "Parameters\n----------\nsample : PySampleView\n"
    "    An item of `PySolution.samples`, or the `sample` of a result view (the items of a\n"
    "    solution, by index or iteration); a dict is not accepted.\n\n"
    "Returns\n-------\nPyResultView\n\n"
    "Raises\n------\nTypeError\n    If `sample` is no `PySampleView`.\n"
    "PyEvaluationError\n    If the sample has no value for a variable the model uses.\n"
    "PyVariableNotExistingError\n"
    "    If it has no value for another variable of the model's environment, or has a value for\n"
    "    a variable the environment does not hold.";

using M = Members<PyModel>;
// Each entry binds a Python signature to one of the functions above, with its docstring.
const MemberDef kMembers[] = {
    M::method<"evaluate($self, solution)", &model_evaluate>(kEvaluateDoc),
    M::method<"evaluate_sample($self, sample)", &model_evaluate_sample>(kEvaluateSampleDoc),
    M::method<"violated_constraints($self, sample)", &model_violated_constraints>(
        "A new collection of the model's constraints that the sample view `sample` violates,\n"
        "compared exactly (no tolerance). `sample` is a `PySampleView`, as for `evaluate_sample`.\n\n"
        "Raises\n------\nTypeError\n    If `sample` is no `PySampleView`.\n"
        "PyVariableNotExistingError\n"
        "    If the model has constraints and the sample has no value for a variable of the model's\n"
        "    environment, even one no constraint uses."),
};

}  // namespace

// This block gathers the evaluation members so they can be attached to `PyModel`.
const MemberBlock kModelEvaluationBlock{kMembers, {}};

}  // namespace ov::py
