/*
 * Adapts a transformation written in Python. run hands `_run` the model and a Python copy of the
 * cache, then reads the returned outcome into a model, an action and an optional analysis.
 * backwards hands `_backwards` the solution and accepts back only a solution held nowhere else.
 * Outcome accepts three shapes through extract_union and takes a private snapshot of the returned
 * model, so later changes Python makes to that PyModel do not reach the engine. Every Python
 * failure becomes the pass's own error with the exception as its cause.
 */
#include "python/transform/adapters/transformation.h"

#include "python/binding/union_param.h"
#include "python/transform/solution_bridge.h"
#include "python/transform/args.h"
#include "python/transform/py_analysis_cache.h"
#include "python/transform/py_analysis_results.h"
#include "python/transform/adapters/reentry.h"

namespace ov::py {
namespace {

// What `_run` returned, read as `Structured` (attributes `model`, `action`,
// `analysis`, read in that order), `Tuple2` or `Tuple3`.
struct Outcome {
  // The handles of the private snapshot that ModelCopyArg::from_py takes.
  ModelHandles model;
  ActionType action;
  Ref analysis;  // null: none

  // The model is read before the action, so a bad model stops the read before the action is
  // checked. A null or None analysis both mean none; any other object gets a new reference.
  static PyResult<Outcome> of(PyObject* model, PyObject* action, PyObject* analysis) {
    OV_PY_TRY(ModelCopyArg m, ModelCopyArg::from_py(model));
    OV_PY_TRY(ActionArg a, ActionArg::from_py(action));
    return Outcome{std::move(m.handles), a.action,
                   analysis == nullptr || analysis == Py_None ? Ref() : Ref::borrow(analysis)};
  }

  // A missing attribute is an error, even `analysis`; it must be present, though it may be None.
  static PyResult<Outcome> structured(PyObject* o) {
    Ref model = Ref::steal(PyObject_GetAttrString(o, "model"));
    if (!model) return PythonError::fetch();
    Ref action = Ref::steal(PyObject_GetAttrString(o, "action"));
    if (!action) return PythonError::fetch();
    Ref analysis = Ref::steal(PyObject_GetAttrString(o, "analysis"));
    if (!analysis) return PythonError::fetch();
    return of(model.get(), action.get(), analysis.get());
  }

  // check_tuple runs first, so the reads below stay within n items; item 2 is read only for the
  // three-item shape.
  static PyResult<Outcome> tuple(PyObject* o, Py_ssize_t n) {
    OV_PY_CHECK(check_tuple(o, n));
    return of(PyTuple_GET_ITEM(o, 0), PyTuple_GET_ITEM(o, 1), n == 3 ? PyTuple_GET_ITEM(o, 2) : nullptr);
  }

  // The shapes are tried through extract_union under the type name PyTransformationOutcome, with
  // kNames naming each alternative.
  static PyResult<Outcome> from_py(PyObject* o) {
    static constexpr std::array<const char*, 3> kNames{"Structured", "Tuple2", "Tuple3"};
    return extract_union<Outcome>(o, "PyTransformationOutcome", kNames, &structured,
                                  [](PyObject* x) { return tuple(x, 2); },
                                  [](PyObject* x) { return tuple(x, 3); });
  }
};

}  // namespace

// handed_in is taken before the model moves into the PyModel, so the returned model's environment
// can be compared with it afterwards.
Result<TransformationOutcome> PyTransformationPassAdapter::run(Model model, const AnalysisCache& cache) const {
  auto error = [this](std::string text) { return pass_error(text); };
  const SharedEnvironment handed_in = model.environment();
  PyResult<Ref> returned =
      call_with_model_and_cache(object(), run_name(), PyModel::share_model(std::move(model)), cache);
  if (!returned.ok()) return wrap_exception(std::move(returned).error(), error);
  PyResult<Outcome> outcome = Outcome::from_py(returned.value().get());
  if (!outcome.ok()) return wrap_exception(std::move(outcome).error(), error);
  // The returned object is dropped now; the outcome already holds its own references to what it
  // needs.
  returned = Ref();
  Outcome& o = outcome.value();
  // The snapshot's holder is private to this call: the model moves out.
  Model rewritten = std::move(*o.model.model.write());
  // A model of another environment (the caller's own, say) is copied whole,
  // so the passes after this one never change an environment Python holds.
  if (!rewritten.environment().same_env(handed_in)) rewritten = rewritten.deep_clone();
  // An analysis is kept as the Python object itself, wrapped by python_object_result.
  std::optional<AnalysisResult> analysis;
  if (o.analysis) analysis.emplace(python_object_result(std::move(o.analysis)));
  return TransformationOutcome{std::move(rewritten), std::move(analysis), o.action};
}

// Every Python object made for the call lives inside the inner block, so all are released before
// the use count is checked.
Result<Solution> PyTransformationPassAdapter::backwards(Solution solution, const AnalysisCache& cache) const {
  auto error = [this](std::string text) { return pass_error(text); };
  std::optional<Shared<Solution>> handle;
  {
    ReentryGuard guard;
    if (!guard.entered()) return wrap_exception(PythonError::fetch(), error);
    // The solution moves into its Python wrapper; if that fails, the pass error is returned and
    // the solution is not handed back.
    PyResult<Ref> solution_obj = solution_to_py(std::move(solution));
    if (!solution_obj.ok()) return wrap_exception(std::move(solution_obj).error(), error);
    PyResult<Ref> cache_obj = cache_to_py(cache);
    if (!cache_obj.ok()) return wrap_exception(std::move(cache_obj).error(), error);
    Ref returned = Ref::steal(PyObject_CallMethodObjArgs(object(), backwards_name(), solution_obj.value().get(),
                                                         cache_obj.value().get(), nullptr));
    if (!returned) return wrap_exception(PythonError::fetch(), error);
    // Only a solution binding is accepted; a refusal becomes a pass error built from the
    // exception's message.
    PyResult<SolutionRefArg> b = SolutionRefArg::from_py(returned.get());
    if (!b.ok()) {
      Ref e = std::move(b).error().take_value();
      Error inner = pass_error(exception_message(e.get()));
      return wrapped_with_cause(std::move(inner), std::move(e));
    }
    handle.emplace(std::move(b.value().solution));
  }
  // Every object made for the call is gone: the handle is the last one unless
  // Python kept the solution somewhere.
  if (handle->use_count() != 1) return pass_error("Solution reference leaked out of backwards scope.");
  // With the handle as the only holder, the solution is moved out through it.
  return std::move(*handle->write());
}

}  // namespace ov::py
