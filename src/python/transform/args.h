// The arguments of the transformation classes that accept only the binding
// class itself, never an object carrying one in an attribute: a model (taken
// as a private copy), an action type, and a solution.
#pragma once

#include "python/binding/binding.h"
#include "python/model/py_model.h"
#include "transform/base/action_type.h"

namespace ov::py {

// A `PyModel` itself, copied at once (`PyModel::snapshot`): the environment
// is shared, nothing else.
struct ModelCopyArg {
  ModelHandles handles;
  static PyResult<ModelCopyArg> from_py(PyObject* o);
};

// A `PyModel` itself, borrowed for the call and read in place.
struct ModelRefArg {
  SelfRef<PyModel> model;
  static PyResult<ModelRefArg> from_py(PyObject* o);
};

// A `PyActionType` itself (an integer is refused).
struct ActionArg {
  ActionType action;
  static PyResult<ActionArg> from_py(PyObject* o);
};

// A new `PyActionType` object for `a`.
PyResult<Ref> action_to_py(ActionType a);

}  // namespace ov::py
