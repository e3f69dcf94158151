// `PyPassManager`: construction from pass objects, `add`, `run` on a deep
// copy of a model, `backwards` of a copy of a solution, and the text forms.
//
// A run and a mapping back hold the manager borrowed for reading: a pass
// written in Python cannot change the list that runs it. An exception that is
// not an `Exception` (a `KeyboardInterrupt`, a `SystemExit`) raised by Python
// code inside the engine is raised unchanged in place of the engine's error.
#include "python/transform/py_pass_manager.h"

#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/model/py_model.h"
#include "python/transform/adapters/common.h"
#include "python/transform/args.h"
#include "python/transform/gc_visit.h"
#include "python/transform/py_ir.h"
#include "python/transform/py_pass.h"
#include "python/transform/solution_bridge.h"

namespace ov::py {
namespace {

using ManagerRef = SelfRef<PyPassManager>;
using ManagerMut = SelfMut<PyPassManager>;

// `passes`: None is no list.
struct PassesArg {
  // Empty both when `passes` is None and when it is an empty sequence; `manager_new` treats the
  // two alike.
  std::vector<PyPassArg> passes;
  // None is tested first, by identity, so it never reaches the sequence conversion. Any other
  // object is converted item by item through `PyPassArg::from_py`, and a failing item makes the
  // whole argument fail.
  static PyResult<PassesArg> from_py(PyObject* o) {
    if (o == Py_None) return PassesArg{};
    OV_PY_TRY(std::vector<PyPassArg> v, FromPy<std::vector<PyPassArg>>::convert(o));
    return PassesArg{std::move(v)};
  }
};

// A `PyIR` argument, borrowed for the call.
struct IrArg {
  // Holds the `PyIR` borrowed for reading, for as long as the call keeps this argument.
  SelfRef<PyIR> ir;
  // An object that is not a `PyIR` is refused here, and the error from `extract_ref` is passed
  // through unchanged.
  static PyResult<IrArg> from_py(PyObject* o) {
    OV_PY_TRY(SelfRef<PyIR> b, extract_ref<PyIR>(o));
    return IrArg{std::move(b)};
  }
};

// The interrupt taken from `scope` is checked first and wins over both an engine error and a
// success value, so a `KeyboardInterrupt` is raised unchanged even when the engine then finished
// normally. Only without one is the engine's error converted by `to_py_err`, or its value moved
// out.
template <class T>
PyResult<T> interrupted_or(InterruptScope& scope, Result<T>& r) {
  if (Ref interrupt = scope.take()) return PythonError::from_value(std::move(interrupt));
  if (!r.ok()) return to_py_err(std::move(r).error());
  return std::move(r).value();
}

// Every pass is converted, and each one written in Python is tested, before the manager exists, so
// a refused item leaves no half-built object.
PyResult<Ref> manager_new(PyTypeObject* cls, PassesArg passes) {
  OV_PY_TRY(PassList native, into_native(passes.passes));
  return new_object_of_type<PyPassManager>(cls, PassManager(std::move(native)));
}

// Takes the manager borrowed mutably, so a pass calling `add` during a run, which holds the
// manager for reading, is refused. The pass is converted before `add`, so a refused one leaves the
// list unchanged.
PyStatus manager_add(const ManagerMut& self, PyPassArg pass) {
  OV_PY_TRY(Pass native, into_native(pass));
  self.value().add(std::move(native));
  return None{};
}

// The deep clone is made before the scope opens and is what the run consumes, so the caller's
// `PyModel` is never changed. The interrupt check comes before the result is unwrapped.
PyResult<Ref> manager_run(const ManagerRef& self, ModelCopyArg model) {
  Model copy = model.handles.model.read()->deep_clone();
  InterruptScope scope;
  Result<IR> r = self->run(std::move(copy));
  OV_PY_TRY(IR ir, interrupted_or(scope, r));
  own_results(ir);
  return new_object<PyIR>(std::move(ir));
}

// Works like `run`: the solution is cloned so `solution` stays unchanged, and the engine maps the
// clone through the borrowed IR's value.
PyResult<Ref> manager_backwards(const ManagerRef& self, SolutionRefArg solution, IrArg ir) {
  Solution copy = solution.solution.read()->clone();
  InterruptScope scope;
  Result<Solution> r = self->backwards(std::move(copy), ir.ir.value());
  OV_PY_TRY(Solution mapped, interrupted_or(scope, r));
  return solution_to_py(std::move(mapped));
}

// Formatting is wrapped in its own scope because it can run Python code. A pending interrupt
// replaces the text, which is then discarded.
PyResult<std::string> manager_str(const ManagerRef& self) {
  InterruptScope scope;
  std::string out = self->fmt_display();
  if (Ref interrupt = scope.take()) return PythonError::from_value(std::move(interrupt));
  return out;
}

// Unlike `manager_str`, no scope is opened here; the debug text is returned directly.
std::string manager_repr(const ManagerRef& self) { return self->debug(); }

constexpr const char* kManagerNewDoc =
    "Parameters\n----------\npasses : sequence of passes or None\n"
    "    Passes run in this order: instances of subclasses of `PyTransformationPass`,\n"
    "    `PyAnalysisPass` and `PyMetaAnalysisPass`, `PyPipeline` objects (the ready-made ones\n"
    "    included) and `PyIfElsePass` objects; None for none. The built-in pass classes\n"
    "    (`PyGeToLeConstraintsPass`, `PyMaxBiasAnalysis` and the others) are not accepted here.\n\n"
    "Raises\n------\nTypeError\n    If an item is none of these.\n"
    "RuntimeError\n    If a subclass does not define the members its base class requires.";
constexpr const char* kRunDoc =
    "Run the passes on a copy of `model` in a copy of its environment; `model` is not changed.\n\n"
    "Returns\n-------\nPyIR\n    The rewritten model, the analysis cache and the execution log.\n\n"
    "Raises\n------\nPyCompilationError\n"
    "    If a pass requires a name that no earlier pass provides.\n"
    "PyTransformationPassError, PyAnalysisPassError, PyMetaAnalysisPassError\n"
    "    If a pass fails (a built-in pass may raise the error of its own failure instead, such\n"
    "    as `PyOrvoModelError`). An exception raised by a pass written in Python (in `_run`, or an\n"
    "    `AttributeError` when `_run` is missing) arrives as the error of the pass's kind, with\n"
    "    the original exception as `__cause__`.\n"
    "PyIfElsePassError\n"
    "    If an if-else pass fails; an exception raised by its condition, or a result that is\n"
    "    not a bool, is kept as text only, without `__cause__`.";
constexpr const char* kBackwardsDoc =
    "Map a solution of the rewritten model back to the model the run in `ir` started from, and\n"
    "evaluate it on that model; `solution` is not changed.\n\n"
    "The built-in integer-to-binary and le-to-eq passes (in both ready-made pipelines) merge the\n"
    "samples that their mapping makes equal, as `PySolution.aggregate` does: into the first of\n"
    "them, with their counts added and the first one's raw energy kept. So the result may hold\n"
    "far fewer samples than `solution`, with the same total count.\n\n"
    "Returns\n-------\nPySolution\n\n"
    "Raises\n------\nPyTransformationPassError\n"
    "    If a pass cannot map the solution back; an exception raised by `_backwards` of a pass\n"
    "    written in Python is its `__cause__`.";

using M = Members<PyPassManager>;
// `add` takes `ManagerMut` while `run` and `backwards` take `ManagerRef`, which is how a run holds
// the manager for reading only.
const MemberDef kMembers[] = {
    M::constructor<"PyPassManager(passes)", &manager_new>(kManagerNewDoc),
    M::method<"add($self, pass)", &manager_add>(kAddPassDoc),
    M::method<"run($self, model)", &manager_run>(kRunDoc),
    M::method<"backwards($self, solution, ir)", &manager_backwards>(kBackwardsDoc),
};
const SlotDef kSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&manager_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&manager_repr>>()},
};
const MemberBlock kBlock{kMembers, kSlots};

}  // namespace

OV_CLASS(PyPassManager, kNotSubclassable,
         "Runs a list of passes on a model and maps solutions of the result back." OV_THREAD_BOUND_DOC(""),
         kBlock);

// Lets the garbage collector reach the Python objects held by the manager's passes, so a cycle
// through a pass that refers back to its manager can be collected.
int PyPassManager::traverse(const Value& v, visitproc visit, void* arg) { return visit_passes(v.passes(), visit, arg); }

}  // namespace ov::py
