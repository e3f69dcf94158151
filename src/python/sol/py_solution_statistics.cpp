// The statistics of `PySolution`, `aggregate` and the two filters. Each
// holds the read lock only for its core call. `filter` copies the solution
// once, releases the lock, and runs the predicate over views of that copy:
// no Python code runs under a solution lock, and views the predicate keeps
// stay valid and unchanged.
#include <string>

#include "python/binding/core_result.h"
#include "python/binding/exceptions.h"
#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/binding/py_enums.h"
#include "python/sol/py_solution.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

using SolutionRef = SelfRef<PySolution>;

// Reads a `PyValueSource` by its enum code: 0 selects raw energies and any other code objective
// values; for example, code 1 gives `ValueSource::Obj`.
struct SourceArg {
  ValueSource source;
  static PyResult<SourceArg> from_py(PyObject* o) {
    OV_PY_TRY(std::uint8_t code, enum_code<PyValueSource>(o));
    return SourceArg{code == 0 ? ValueSource::Raw : ValueSource::Obj};
  }
};

// Best-sample indices are gathered under the read lock, and the Python views are made only after
// the guard's block ends, so no object is allocated under the lock.
PyResult<std::optional<std::vector<NewObject<PyResultView>>>> stat_best(const SolutionRef& self) {
  std::optional<std::vector<std::uint64_t>> indices;
  {
    auto g = self->read();
    auto best = g->best();
    // An empty `best()` leaves `indices` empty, which the caller sees as None; a present but empty
    // list would give an empty Python list.
    if (best) {
      indices.emplace();
      for (const SampleView& v : *best) indices->push_back(v.index());
    }
  }
  if (!indices) return std::optional<std::vector<NewObject<PyResultView>>>();
  std::vector<NewObject<PyResultView>> out;
  out.reserve(indices->size());
  // Each view pairs the object's own solution with a sample index, not a copy like the one
  // `filter` makes.
  for (std::uint64_t i : *indices) out.push_back(NewObject<PyResultView>{SamplePosition{self.value(), i}});
  return std::optional<std::vector<NewObject<PyResultView>>>(std::move(out));
}

PyResult<double> stat_cvar(const SolutionRef& self, double alpha, SourceArg value_toggle) {
  // `raise_error` turns a failed `Result` into its Python exception, so argument checks such as
  // the range of `alpha` are left to the solution's `cvar`.
  return raise_error(self->read()->cvar(alpha, value_toggle.source));
}

PyResult<double> stat_expectation(const SolutionRef& self, SourceArg value_toggle) {
  return raise_error(self->read()->expectation_value(value_toggle.source));
}

PyResult<double> stat_feasibility_ratio(const SolutionRef& self) {
  return raise_error(self->read()->feasibility_ratio());
}

PyResult<double> stat_temperature_weighted(const SolutionRef& self, double beta, SourceArg value_toggle) {
  return raise_error(self->read()->temperature_weighted(beta, value_toggle.source));
}

PyResult<std::optional<std::string>> stat_highest_violation(const SolutionRef& self) {
  return raise_error(self->read()->highest_constraint_violation());
}

PyResult<Ref> stat_aggregate(const SolutionRef& self) {
  // The clone is made under a read guard that ends with this statement; aggregation then runs on
  // the copy, so the object's own solution is never changed.
  Solution copy = self->read()->clone();
  // A failed aggregation returns its error before any new solution object is made.
  OV_PY_CHECK(raise_error(copy.aggregate()));
  return new_solution_object(std::move(copy));
}

// The predicate's failure (its call or the conversion of its answer) as the
// `Computation` error whose cause it is; an exception that passes through
// stays as it is.
PythonError predicate_failure(PythonError e) {
  // Errors that pass through are returned untouched and are not wrapped as `Computation`.
  if (e.passes_through()) return e;
  std::string text = exception_text(e.value());
  // The new error takes the predicate's exception text as its message and the foreign exception as
  // its cause, which becomes the Python `__cause__`.
  return to_py_err(Error::with_cause(Error(ErrorKind::Computation, std::move(text)), to_foreign(std::move(e))));
}

PyResult<Ref> stat_filter(const SolutionRef& self, PyObject* f) {
  // The callable check comes first, so a non-callable `f` raises before the solution is cloned.
  if (PyCallable_Check(f) == 0) return fixed::filter_not_callable();
  // The clone is wrapped in its own `Shared` so that each view can hold it beyond this call.
  Shared<Solution> snapshot = Shared<Solution>::make(self->read()->clone());
  const std::size_t n = snapshot.read()->num_samples();
  // At least one bool is allocated even when n is 0; the span given to `filter` still has length
  // n, so an empty solution filters with an empty mask.
  std::unique_ptr<bool[]> mask(new bool[n == 0 ? 1 : n]);
  for (std::size_t i = 0; i < n; ++i) {
    OV_PY_TRY(Ref view, new_object<PyResultView>(SamplePosition{snapshot, i}));
    // The call returns a new reference, or null with a Python error set; null is fetched and
    // wrapped as the predicate's failure.
    Ref answer = Ref::steal(PyObject_CallOneArg(f, view.get()));
    if (!answer) return predicate_failure(PythonError::fetch());
    // The answer must convert to bool; a failed conversion is wrapped the same way as a raised
    // exception.
    auto flag = FromPy<bool>::convert(answer.get());
    if (!flag.ok()) return predicate_failure(std::move(flag).error());
    mask[i] = flag.value();
  }
  // The snapshot is read by the views only, never written.
  OV_PY_TRY(Solution kept, raise_error(snapshot.read()->filter(std::span<const bool>(mask.get(), n))));
  return new_solution_object(std::move(kept));
}

PyResult<Ref> stat_filter_feasible(const SolutionRef& self) {
  // The lambda scopes the read guard: filtering runs under it, and the guard is gone before the
  // error is raised or the new object is built.
  Result<Solution> kept = [&]() -> Result<Solution> {
    auto g = self->read();
    // Without feasibility flags, which come from evaluation, the call fails with `Computation`
    // instead of treating samples as infeasible.
    if (!g->feasible) {
      return Error(ErrorKind::Computation, "no feasible information on solution, evaluate first.");
    }
    const FlagList& flags = *g->feasible;
    // The flags are copied into a plain bool array, sized at least one, so `filter` can take a
    // contiguous span of exactly flags.size() entries; for example, flags of 3 samples give a span
    // of 3.
    std::unique_ptr<bool[]> mask(new bool[flags.empty() ? 1 : flags.size()]);
    for (std::size_t i = 0; i < flags.size(); ++i) mask[i] = flags[i];
    return g->filter(std::span<const bool>(mask.get(), flags.size()));
  }();
  // Errors from the lambda, the missing-flags case included, surface here as Python exceptions.
  OV_PY_TRY(Solution s, raise_error(std::move(kept)));
  return new_solution_object(std::move(s));
}

using M = Members<PySolution>;
// Each name string gives the Python signature, with `$self` marking the receiver.
const MemberDef kMembers[] = {
    M::method<"best($self)", &stat_best>(
        "Views of the feasible samples with the best objective value, or None when there are none."),
    M::method<"cvar($self, alpha, value_toggle)", &stat_cvar>(
        "The conditional value at risk: the mean of the ceil(`alpha` * n) smallest of the n values\n"
        "that `value_toggle` chooses (raw energies or objective values), whatever the solution's\n"
        "sense. The counts are not weighted: each sample's value is taken once. NaN when there are\n"
        "no values.\n\n"
        "Raises\n------\nPyComputationError\n    If `alpha` is not in (0, 1] or the values are not present."),
    M::method<"aggregate($self)", &stat_aggregate>(
        "A copy in which equal samples are merged into the first of them: their counts are added,\n"
        "and the first one's raw energy, objective value, feasibility and flags are kept. The\n"
        "solution itself keeps all its samples."),
    M::method<"expectation_value($self, value_toggle)", &stat_expectation>(
        "The count-weighted mean of the raw energies or objective values, as `value_toggle` chooses;\n"
        "NaN without samples.\n\n"
        "Raises\n------\nPyComputationError\n    If the values are not present."),
    M::method<"feasibility_ratio($self)", &stat_feasibility_ratio>(
        "The share of samples, weighted by count, that are feasible; NaN without samples.\n\n"
        "Raises\n------\nPyComputationError\n    If the solution has not been evaluated for feasibility."),
    M::method<"temperature_weighted($self, beta, value_toggle)", &stat_temperature_weighted>(
        "The Boltzmann-weighted mean of the raw energies or objective values at inverse temperature\n"
        "`beta`: each value v weighs its count times exp(-`beta` * v). NaN without samples.\n\n"
        "Raises\n------\nPyComputationError\n"
        "    If `beta` is negative, infinite or NaN, or the values are not present."),
    M::method<"highest_constraint_violation($self)", &stat_highest_violation>(
        "The name of the constraint violated by the most samples, each sample counted once whatever\n"
        "its count; a name is returned even when no constraint is violated. Violations are those\n"
        "`PyModel.evaluate` found, comparing exactly, with no tolerance.\n\n"
        "Raises\n------\nPyComputationError\n"
        "    \"constraints is not set.\" if the solution has no constraint flags: it was never\n"
        "    evaluated against a model (as `PyModel.evaluate` does), or that model has no constraints."),
    M::method<"filter($self, f)", &stat_filter>(
        "A copy holding the samples for whose result view `f` returns True.\n\n"
        "Raises\n------\nTypeError\n    If `f` is not callable.\n"
        "PyComputationError\n"
        "    If `f` raises (its exception is the `__cause__`) or returns anything but a bool."),
    M::method<"filter_feasible($self)", &stat_filter_feasible>(
        "A copy holding only the feasible samples, as `PyModel.evaluate` judged them: constraints and\n"
        "bounds compared exactly, with no tolerance.\n\n"
        "Raises\n------\nPyComputationError\n    If the solution has not been evaluated for feasibility."),
};

}  // namespace

// The statistics block adds only methods, no slots.
const MemberBlock kSolutionStatisticsBlock{kMembers, {}};

}  // namespace ov::py
