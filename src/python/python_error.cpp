/*
 * Carries a Python exception as a C++ value, either as an exception class with an optional message
 * (owned or static text) or as an exception object that already exists. `fetch` takes the
 * interpreter's pending exception out as an object. `normalize` builds the deferred instance the
 * first time `value`, `take_value` or `restore` needs it. `restore` then sets it back as the
 * raised exception. The functions at the end return the built-in classes, for use as
 * `ClassAccessor`s.
 */
#include "python/python_error.h"

#include "error/internal_failure.h"

namespace ov::py {

// Clears the pending error and returns a null `Ref` when none was set. The traceback is attached
// to the normalized value so that it survives when only the value is kept; the type and traceback
// references are dropped.
Ref take_raised_exception() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (type == nullptr) return Ref();
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Ref::steal(value);
}

// `value` must be non-null. `PyErr_Restore` steals all three references, hence the increment on
// the type; `PyException_GetTraceback` already returns a new reference.
void set_raised_exception(Ref value) {
  PyObject* v = value.release();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(v));
  Py_INCREF(type);
  PyErr_Restore(type, v, PyException_GetTraceback(v));
}

PythonError PythonError::with_text(ClassAccessor cls, std::string text) {
  PythonError e;
  e.cls_ = cls;
  e.owned_ = std::move(text);
  e.arg_ = Arg::Owned;
  return e;
}

// Only the view is stored, so `text` must stay alive until the error is normalized.
PythonError PythonError::with_static(ClassAccessor cls, std::string_view text) {
  PythonError e;
  e.cls_ = cls;
  e.static_ = text;
  e.arg_ = Arg::Static;
  return e;
}

PythonError PythonError::without_args(ClassAccessor cls) {
  PythonError e;
  e.cls_ = cls;
  e.arg_ = Arg::None;
  return e;
}

// With nothing pending, the result is a `SystemError`, not an empty error.
PythonError PythonError::fetch() {
  Ref exc = take_raised_exception();
  if (!exc) return with_static(system_error, "attempted to fetch exception but none was set");
  return from_value(std::move(exc));
}

PythonError PythonError::from_value(Ref value) {
  PythonError e;
  e.value_ = std::move(value);
  return e;
}

// Builds the instance at most once, e.g. `with_static(value_error, "x")` becomes
// `ValueError("x")`, then clears the owned text, which is no longer needed.
void PythonError::normalize() {
  if (value_) return;
  PyObject* cls = cls_();
  Ref arg;
  switch (arg_) {
    case Arg::Owned:
      arg = Ref::steal(PyUnicode_FromStringAndSize(owned_.data(), static_cast<Py_ssize_t>(owned_.size())));
      break;
    case Arg::Static:
      arg = Ref::steal(PyUnicode_FromStringAndSize(static_.data(), static_cast<Py_ssize_t>(static_.size())));
      break;
    case Arg::None:
      break;
  }
  if (arg_ != Arg::None && !arg) {
    PyErr_Print();
    fail("Python API call failed");
  }
  Ref value = Ref::steal(arg ? PyObject_CallOneArg(cls, arg.get()) : PyObject_CallNoArgs(cls));
  if (!value) {
    // Building the exception raised one of its own (out of memory): that one
    // stands in for the error.
    value = take_raised_exception();
    if (!value) fail("Python API call failed");
  }
  value_ = std::move(value);
  owned_ = std::string();
}

PyObject* PythonError::value() {
  normalize();
  return value_.get();
}

// Gives the class without building an instance, so asking for the type costs no Python call.
PyObject* PythonError::type() {
  if (value_) return reinterpret_cast<PyObject*>(Py_TYPE(value_.get()));
  return cls_();
}

Ref PythonError::take_value() {
  normalize();
  return std::move(value_);
}

// Consumes the error: the value is moved into the interpreter's error state.
void PythonError::restore() && {
  normalize();
  set_raised_exception(std::move(value_));
}

PyObject* type_error() { return PyExc_TypeError; }
PyObject* value_error() { return PyExc_ValueError; }
PyObject* runtime_error() { return PyExc_RuntimeError; }
PyObject* index_error() { return PyExc_IndexError; }
PyObject* overflow_error() { return PyExc_OverflowError; }
PyObject* attribute_error() { return PyExc_AttributeError; }
PyObject* system_error() { return PyExc_SystemError; }
PyObject* not_implemented_error() { return PyExc_NotImplementedError; }
PyObject* memory_error() { return PyExc_MemoryError; }
PyObject* os_error() { return PyExc_OSError; }
PyObject* import_error() { return PyExc_ImportError; }

}  // namespace ov::py
