/*
 * Converts Python arguments of the transformation classes: each from_py accepts only the binding
 * class through extract_ref or enum_code and returns that error otherwise, and an action crosses
 * as its one-byte code.
 */
#include "python/transform/args.h"

#include "python/binding/py_enums.h"

namespace ov::py {

PyResult<ModelCopyArg> ModelCopyArg::from_py(PyObject* o) {
  OV_PY_TRY(SelfRef<PyModel> m, extract_ref<PyModel>(o));
  return ModelCopyArg{PyModel::snapshot(m->model)};
}

PyResult<ModelRefArg> ModelRefArg::from_py(PyObject* o) {
  OV_PY_TRY(SelfRef<PyModel> m, extract_ref<PyModel>(o));
  return ModelRefArg{std::move(m)};
}

PyResult<ActionArg> ActionArg::from_py(PyObject* o) {
  OV_PY_TRY(std::uint8_t code, enum_code<PyActionType>(o));
  return ActionArg{static_cast<ActionType>(code)};
}

PyResult<Ref> action_to_py(ActionType a) { return new_object<PyActionType>(static_cast<std::uint8_t>(a)); }

}  // namespace ov::py
