/*
 * Looks up optional attributes by cached interned names and converts one Python bound value into a
 * `BoundArg`. `lookup_attribute` gets its key from `interned_attribute`, and the header's
 * `extract_native` and `find_native` rely on it. `extract_bound` checks identity with the
 * unbounded class and with None before any float conversion.
 */
#include "python/binding/args.h"

#include "error/internal_failure.h"
#include "python/binding/exceptions.h"
#include "python/expr/py_bounds.h"

namespace ov::py {

PyObject* interned_attribute(PyObject*& slot, const char* name) {
  if (slot == nullptr) {
    slot = PyUnicode_InternFromString(name);
    if (slot == nullptr) fail("Python API call failed");
  }
  return slot;
}

PyResult<Ref> lookup_attribute(PyObject* o, PyObject*& slot, const char* name) {
  PyObject* found = nullptr;
  // A return of -1 signals an error other than a missing attribute, and `found` is then null.
  // `clear_unless_passing` decides whether that error propagates or the attribute just counts as
  // absent.
  if (_PyObject_LookupAttr(o, interned_attribute(slot, name), &found) < 0) OV_PY_CHECK(clear_unless_passing());
  return Ref::steal(found);
}

PyResult<BoundArg> extract_bound(PyObject* o) {
  PyTypeObject* unbounded = PyUnbounded::cell().class_object_or_fail();
  if (o == reinterpret_cast<PyObject*>(unbounded)) return BoundArg(BoundUnbounded{});
  if (o == Py_None) return BoundArg(BoundNotGiven{});
  if (PyFloat_CheckExact(o)) return BoundArg(PyFloat_AS_DOUBLE(o));
  double v = PyFloat_AsDouble(o);
  // -1.0 with an error set is the conversion's only failure signal, so a real -1.0 is still a
  // number.
  if (!(v == -1.0 && PyErr_Occurred())) return BoundArg(v);
  OV_PY_CHECK(clear_unless_passing());
  // An instance, not only the class object, also means unbounded, but only when it is not
  // exclusively borrowed at that moment.
  if (is_instance<PyUnbounded>(o) && SelfRef<PyUnbounded>::take(o).ok()) {
    return BoundArg(BoundUnbounded{});
  }
  return PythonError::with_static(exception_accessor<ExcId::PyOrvoModelError>,
                                  "Expected float, None, or 'Unbounded'");
}

}  // namespace ov::py
