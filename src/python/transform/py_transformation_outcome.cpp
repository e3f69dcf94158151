// `PyTransformationOutcome`: construction, `nothing`, and the three
// properties, each read giving a new copy of the model and of the action.
#include "python/transform/py_transformation_outcome.h"

#include "python/binding/members.h"
#include "python/transform/args.h"

namespace ov::py {
namespace {

// `analysis`: any object; None (or nothing given) is no analysis.
struct AnalysisArg {
  // Null when no analysis was given; otherwise a new reference to the caller's own object, which
  // is stored as it is and never copied.
  Ref object;
  // The caller may leave `analysis` out; `from_py` treats a null pointer exactly like None, so
  // both give an empty `object`.
  static constexpr bool kAcceptsAbsent = true;
  static PyResult<AnalysisArg> from_py(PyObject* o) {
    if (o == nullptr || o == Py_None) return AnalysisArg{};
    return AnalysisArg{Ref::borrow(o)};
  }
};

// The model argument's handles are moved into the new outcome, and the analysis is stored whatever
// the action is; the constructor's doc leaves dropping it on `DidNothing` to the pass manager.
PyResult<Ref> outcome_new(PyTypeObject* cls, ModelCopyArg model, ActionArg action, AnalysisArg analysis) {
  return new_object_of_type<PyTransformationOutcome>(
      cls, OutcomeValue{std::move(model.handles), std::move(analysis.object), action.action});
}

// Always builds a plain `PyTransformationOutcome` with no analysis and `ActionType::DidNothing`,
// around the handles of the given model.
PyResult<Ref> outcome_nothing(ModelCopyArg model) {
  return new_object<PyTransformationOutcome>(OutcomeValue{std::move(model.handles), Ref(), ActionType::DidNothing});
}

// Each read wraps a new snapshot of the held model in a new `PyModel`, so two reads give two
// distinct objects.
PyResult<Ref> outcome_model(const SelfRef<PyTransformationOutcome>& self) {
  return new_object<PyModel>(PyModel::snapshot(self->model.model));
}

PyResult<Ref> outcome_action(const SelfRef<PyTransformationOutcome>& self) { return action_to_py(self->action); }

// A new reference to the stored object itself, not a copy; a null analysis reads as None.
Ref outcome_analysis(const SelfRef<PyTransformationOutcome>& self) {
  return self->analysis ? self->analysis.copy() : Ref::borrow(Py_None);
}

None outcome_set_model(const SelfMut<PyTransformationOutcome>& self, ModelCopyArg model) {
  // The old handles stay alive in `old` until the return, so they are released only after the
  // field already holds the new ones.
  ModelHandles old = std::exchange(self.value().model, std::move(model.handles));
  return None{};
}

None outcome_set_action(const SelfMut<PyTransformationOutcome>& self, ActionArg action) {
  self.value().action = action.action;
  return None{};
}

None outcome_set_analysis(const SelfMut<PyTransformationOutcome>& self, PyObject* analysis) {
  // As with the model, the previous analysis is dropped only after the field is replaced, so any
  // Python code its release runs sees the new value in place.
  Ref old = std::exchange(self.value().analysis, analysis == Py_None ? Ref() : Ref::borrow(analysis));
  return None{};
}

constexpr const char* kOutcomeNewDoc =
    "What `_run` of a transformation pass written in Python returns.\n\n"
    "Parameters\n----------\nmodel : PyModel\n    The rewritten model.\naction : PyActionType\n"
    "    What the pass did: `DidTransform` or `DidNothing`; a pass manager refuses any other.\n"
    "analysis : object, optional\n"
    "    A result, stored as it is in the analysis cache under the pass's name when `action` is\n"
    "    `DidTransform`, dropped when it is `DidNothing`.";

using M = Members<PyTransformationOutcome>;
const MemberDef kMembers[] = {
    M::constructor<"PyTransformationOutcome(model, action, analysis=None)", &outcome_new>(kOutcomeNewDoc),
    M::static_method<"nothing(model)", &outcome_nothing>(
        "The outcome of a pass that left `model` unchanged."),
    M::getter<"model", &outcome_model, kUnguarded>("The rewritten model."),
    M::setter<"model(model)", &outcome_set_model>(),
    M::getter<"action", &outcome_action, kUnguarded>("What the pass did, a `PyActionType`."),
    M::setter<"action(action)", &outcome_set_action>(),
    M::getter<"analysis", &outcome_analysis, kUnguarded>("The pass's analysis result, or None."),
    M::setter<"analysis(analysis)", &outcome_set_analysis>(),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyTransformationOutcome, kNotSubclassable,
         "The result of running a transformation pass: a model, an action and an optional analysis.",
         kBlock);

}  // namespace ov::py
