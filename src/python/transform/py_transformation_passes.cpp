// The six built-in transformation classes. `run` rewrites a deep copy of the
// model (in a copy of its environment) and answers a new outcome; `backwards`
// maps a copy of the solution. Neither changes its arguments, and the cache
// is only read: the pass's own result goes into the outcome, not the cache.
#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/model/py_model_specs.h"
#include "python/transform/args.h"
#include "python/transform/py_analysis_cache.h"
#include "python/transform/py_analysis_results.h"
#include "python/transform/py_builtin_passes.h"
#include "python/transform/py_transformation_outcome.h"
#include "python/transform/solution_bridge.h"

namespace ov::py {
namespace {

template <class C>
std::string pass_name(const SelfRef<C>& self) {
  return self->name();
}

template <class C>
std::vector<std::string> pass_requires(const SelfRef<C>& self) {
  return self->requirements();
}

template <class C>
std::vector<std::string> pass_invalidates(const SelfRef<C>& self) {
  return self->invalidates();
}

// The deep clone leaves the caller's model untouched. `raise_error` turns a core failure into a
// Python exception, and an analysis is converted only when the pass produced one. The result is
// wrapped in new handles rather than written to `cache`.
template <class C>
PyResult<Ref> pass_run(const SelfRef<C>& self, ModelCopyArg model, CacheArg cache) {
  Model copy = model.handles.model.read()->deep_clone();
  OV_PY_TRY(TransformationOutcome outcome, raise_error(self->run(std::move(copy), cache.value())));
  Ref analysis;
  if (outcome.analysis) {
    OV_PY_TRY(analysis, result_to_py(*outcome.analysis));
  }
  return new_object<PyTransformationOutcome>(
      OutcomeValue{PyModel::share_model(std::move(outcome.model)), std::move(analysis), outcome.action});
}

// The read guard lives until the function returns, so the shared solution stays read-locked while
// its clone is mapped and while the new `PySolution` is made; the original is never changed.
template <class C>
PyResult<Ref> pass_backwards(const SelfRef<C>& self, SolutionRefArg solution, CacheArg cache) {
  auto guard = solution.solution.read();
  OV_PY_TRY(Solution mapped, raise_error(self->backwards(guard->clone(), cache.value())));
  return solution_to_py(std::move(mapped));
}

// The members every class has, after its constructor.
#define OV_COMMON(C)                                                                              \
  Members<C>::getter<"name", &pass_name<C>>("The pass's name."),                                     \
      Members<C>::getter<"requires", &pass_requires<C>>("The analyses the pass needs."),             \
      Members<C>::getter<"invalidates", &pass_invalidates<C>>("The analyses the pass makes stale."), \
      Members<C>::method<"run($self, model, cache)", &pass_run<C>>(                                 \
          "Rewrite a copy of `model` and return a `PyTransformationOutcome`."),                     \
      Members<C>::method<"backwards($self, solution, cache)", &pass_backwards<C>>(                  \
          "Map a solution of the rewritten model back to the model the pass was given.")

// Constructors.

PyResult<Ref> change_sense_new(PyTypeObject* cls, SenseArg sense) {
  // `sense` was already turned into the core enum by `SenseArg`, so the pass stores a plain value.
  return new_object_of_type<PyChangeSensePass>(cls, ChangeSensePass(sense.sense));
}

// The pass has no parameters; `{}` value-initialises it, as it does for the other parameterless
// passes below.
PyResult<Ref> ge_to_le_new(PyTypeObject* cls) { return new_object_of_type<PyGeToLeConstraintsPass>(cls, {}); }

PyResult<Ref> le_to_eq_new(PyTypeObject* cls) { return new_object_of_type<PyLeToEqConstraintsPass>(cls, {}); }

// `penalty_scaling` reaches the core pass as given; no range is checked at this point.
PyResult<Ref> penalty_new(PyTypeObject* cls, double penalty_scaling) {
  return new_object_of_type<PyEqualityConstraintsToQuadraticPenaltyPass>(
      cls, EqualityConstraintsToQuadraticPenalty(penalty_scaling));
}

PyResult<Ref> int_to_bin_new(PyTypeObject* cls) { return new_object_of_type<PyIntegerToBinaryPass>(cls, {}); }

// A `prefix` of None arrives as an empty optional, which the core pass replaces with its default
// prefix.
PyResult<Ref> binary_spin_new(PyTypeObject* cls, VtypeValue vtype, std::optional<std::string> prefix) {
  return new_object_of_type<PyBinarySpinPass>(cls, BinarySpinPass(vtype.vtype, std::move(prefix)));
}

// Each table lists the constructor first, followed by the five members that `OV_COMMON` expands to
// for that class.
const MemberDef kChangeSense[] = {
    Members<PyChangeSensePass>::constructor<"PyChangeSensePass(sense)", &change_sense_new>(
        "Parameters\n----------\nsense : PySense\n    The sense of the rewritten model."),
    OV_COMMON(PyChangeSensePass)};
const MemberDef kGeToLe[] = {
    Members<PyGeToLeConstraintsPass>::constructor<"PyGeToLeConstraintsPass()", &ge_to_le_new>(kNoArgumentsDoc),
    OV_COMMON(PyGeToLeConstraintsPass)};
const MemberDef kLeToEq[] = {
    Members<PyLeToEqConstraintsPass>::constructor<"PyLeToEqConstraintsPass()", &le_to_eq_new>(kNoArgumentsDoc),
    OV_COMMON(PyLeToEqConstraintsPass)};
const MemberDef kPenalty[] = {
    Members<PyEqualityConstraintsToQuadraticPenaltyPass>::constructor<
        "PyEqualityConstraintsToQuadraticPenaltyPass(penalty_scaling)", &penalty_new>(
        "Parameters\n----------\npenalty_scaling : float\n"
        "    Multiplies the largest objective coefficient to give the penalty's weight."),
    OV_COMMON(PyEqualityConstraintsToQuadraticPenaltyPass)};
const MemberDef kIntToBin[] = {
    Members<PyIntegerToBinaryPass>::constructor<"PyIntegerToBinaryPass()", &int_to_bin_new>(kNoArgumentsDoc),
    OV_COMMON(PyIntegerToBinaryPass)};
const MemberDef kBinarySpin[] = {
    Members<PyBinarySpinPass>::constructor<"PyBinarySpinPass(vtype, prefix)", &binary_spin_new>(
        "Parameters\n----------\nvtype : PyVtype\n    The target type, `Binary` or `Spin`.\n"
        "prefix : str or None\n    Starts the names of the new variables; a default when None."),
    OV_COMMON(PyBinarySpinPass)};
#undef OV_COMMON

// Every block holds only its member table; the second field is left empty for each of the six
// classes.
const MemberBlock kChangeSenseBlock{kChangeSense, {}};
const MemberBlock kGeToLeBlock{kGeToLe, {}};
const MemberBlock kLeToEqBlock{kLeToEq, {}};
const MemberBlock kPenaltyBlock{kPenalty, {}};
const MemberBlock kIntToBinBlock{kIntToBin, {}};
const MemberBlock kBinarySpinBlock{kBinarySpin, {}};

}  // namespace

// All six classes are registered as not subclassable, so `cls` in their constructors is always the
// class itself.
OV_CLASS(PyChangeSensePass, kNotSubclassable,
         "Turns a model into one of the given sense by negating its objective.",
         kChangeSenseBlock);
OV_CLASS(PyGeToLeConstraintsPass, kNotSubclassable,
         "Rewrites every >= constraint as a <= constraint by negating both sides.",
         kGeToLeBlock);
OV_CLASS(PyLeToEqConstraintsPass, kNotSubclassable,
         "Turns every <= constraint into an equality with an integer slack variable.",
         kLeToEqBlock);
OV_CLASS(PyEqualityConstraintsToQuadraticPenaltyPass, kNotSubclassable,
         "Moves every equality constraint into the objective as a quadratic penalty, scaled by the "
         "max-bias analysis.",
         kPenaltyBlock);
OV_CLASS(PyIntegerToBinaryPass, kNotSubclassable,
         "Replaces every integer variable of the model's environment by its lower bound plus a\n"
         "weighted sum of binary variables; an integer variable with an unbounded side makes the\n"
         "pass fail.",
         kIntToBinBlock);
OV_CLASS(PyBinarySpinPass, kNotSubclassable,
         "Replaces spin variables by binary ones, or binary by spin, as `vtype` says.",
         kBinarySpinBlock);

}  // namespace ov::py
