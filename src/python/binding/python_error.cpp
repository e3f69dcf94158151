/*
 * Implements lazy Python errors and moves exceptions between the interpreter and `PythonError`.
 * The factories store a class accessor and an optional text; `normalize` builds the exception
 * object only when `value`, `take_value` or `restore` needs it. `fetch` and `from_value` start out
 * already holding an object. `passes_through` and `clear_unless_passing` decide which pending
 * exceptions may be swallowed, and the text helpers format an exception with placeholders when a
 * step fails.
 */
#include "python/binding/python_error.h"

#include "error/internal_failure.h"

namespace ov::py {

Ref take_raised_exception() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  // Takes ownership of all three references and clears the indicator.
  PyErr_Fetch(&type, &value, &tb);
  if (type == nullptr) return Ref();
  // Afterwards, `value` is an instance of `type` even if the raiser set only a class or a bare
  // argument.
  PyErr_NormalizeException(&type, &value, &tb);
  // Only `value` is returned, so the traceback is attached to it to keep it.
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Ref::steal(value);
}

// Takes over `value`'s reference; `value` must be non-null, because its type is read.
void set_raised_exception(Ref value) {
  PyObject* v = value.release();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(v));
  // `PyErr_Restore` steals all three references, so the borrowed type needs its own;
  // `PyException_GetTraceback` already returns a new one.
  Py_INCREF(type);
  PyErr_Restore(type, v, PyException_GetTraceback(v));
}

PythonError PythonError::with_text(ClassAccessor cls, std::string text) {
  auto s = std::make_unique<State>();
  s->cls = cls;
  s->owned = std::move(text);
  s->arg = State::Arg::Owned;
  return PythonError(std::move(s));
}

// The view is stored, not copied, so `text` must outlive the error.
PythonError PythonError::with_static(ClassAccessor cls, std::string_view text) {
  auto s = std::make_unique<State>();
  s->cls = cls;
  s->static_text = text;
  s->arg = State::Arg::Static;
  return PythonError(std::move(s));
}

PythonError PythonError::without_args(ClassAccessor cls) {
  auto s = std::make_unique<State>();
  s->cls = cls;
  s->arg = State::Arg::None;
  return PythonError(std::move(s));
}

PythonError PythonError::fetch() {
  Ref exc = take_raised_exception();
  // No pending exception is itself reported as a `SystemError`.
  if (!exc) return with_static(system_error, "attempted to fetch exception but none was set");
  return from_value(std::move(exc));
}

PythonError PythonError::from_value(Ref value) {
  auto s = std::make_unique<State>();
  s->value = std::move(value);
  return PythonError(std::move(s));
}

PythonError::~PythonError() = default;

void PythonError::normalize() {
  // An error that is already built, such as one from `fetch` or `from_value`, is left unchanged.
  if (s_->value) return;
  PyObject* cls = s_->cls();
  Ref arg;
  switch (s_->arg) {
    case State::Arg::Owned:
      // Fails, returning null, on memory exhaustion or text that is not valid UTF-8; that case is
      // handled below.
      arg = Ref::steal(PyUnicode_FromStringAndSize(s_->owned.data(), static_cast<Py_ssize_t>(s_->owned.size())));
      break;
    case State::Arg::Static:
      arg = Ref::steal(PyUnicode_FromStringAndSize(s_->static_text.data(),
                                                   static_cast<Py_ssize_t>(s_->static_text.size())));
      break;
    case State::Arg::None:
      break;
  }
  // Failure to build the argument text prints the pending exception and stops the program.
  if (s_->arg != State::Arg::None && !arg) {
    PyErr_Print();
    fail("Python API call failed");
  }
  // Calls the class with the text, or with no arguments for `Arg::None`.
  Ref value = Ref::steal(arg ? PyObject_CallOneArg(cls, arg.get()) : PyObject_CallNoArgs(cls));
  if (!value) {
    // Building the exception raised one of its own (out of memory): that one
    // stands in for the error.
    value = take_raised_exception();
    if (!value) fail("Python API call failed");
  }
  s_->value = std::move(value);
  // The built exception now holds the message, so the owned copy is released.
  s_->owned = std::string();
}

PyObject* PythonError::value() {
  normalize();
  return s_->value.get();
}

PyObject* PythonError::type() {
  // Reading the type never builds a lazy exception.
  if (s_->value) return reinterpret_cast<PyObject*>(Py_TYPE(s_->value.get()));
  return s_->cls();
}

bool PythonError::passes_through() { return ov::py::passes_through(type()); }

bool passes_through(PyObject* exception) {
  // A null exception never passes through; both instances and classes are matched against
  // `Exception`.
  return exception != nullptr && !PyErr_GivenExceptionMatches(exception, PyExc_Exception);
}

PyStatus clear_unless_passing() {
  // With nothing pending, `PyErr_Occurred` is null, so this falls through to a harmless clear and
  // success.
  if (passes_through(PyErr_Occurred())) return PythonError::fetch();
  PyErr_Clear();
  return None{};
}

Ref PythonError::take_value() {
  normalize();
  return std::move(s_->value);
}

void PythonError::restore() && {
  normalize();
  set_raised_exception(std::move(s_->value));
}

// Borrowed builtin classes, usable as a `ClassAccessor`.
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
PyObject* recursion_error() { return PyExc_RecursionError; }

std::string exception_text(PyObject* exception) {
  std::string out;
  // A failed name lookup, like a failed `str()` below, is cleared and replaced by a placeholder,
  // so both helpers always return text.
  Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(exception)));
  const char* name = qualname ? PyUnicode_AsUTF8(qualname.get()) : nullptr;
  if (name == nullptr) {
    PyErr_Clear();
    name = "<failed to extract type name>";
  }
  out += name;
  out += ": ";
  out += exception_message(exception);
  return out;
}

std::string exception_message(PyObject* exception) {
  Ref text = Ref::steal(PyObject_Str(exception));
  const char* s = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (s == nullptr) {
    PyErr_Clear();
    return "<exception str() failed>";
  }
  return s;
}

}  // namespace ov::py
