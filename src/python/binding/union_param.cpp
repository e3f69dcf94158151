/*
 * Composes the error text for union parameters. error_chain_text walks an exception's chain of
 * causes. field_error wraps one variant's failure in a TypeError whose cause is that failure, and
 * union_error joins every variant's chain into one TypeError. check_tuple tests type and length
 * before a tuple's items are converted.
 */
#include "python/binding/union_param.h"

namespace ov::py {
std::string error_chain_text(PyObject* exception) {
  std::string out;
  out += exception_text(exception);
  // PyException_GetCause gives a new reference, so each step steals it; a null cause ends the
  // walk.
  Ref cause = Ref::steal(PyException_GetCause(exception));
  // A chain of causes is finite unless someone made a cycle; stop at a
  // generous depth rather than loop.
  for (int depth = 0; cause && depth < 1000; ++depth) {
    out += ", caused by ";
    out += exception_text(cause.get());
    cause = Ref::steal(PyException_GetCause(cause.get()));
  }
  return out;
}

PythonError field_error(const char* enum_name, const char* variant, PythonError cause) {
  PythonError e = PythonError::with_text(
      type_error, std::string("failed to extract field ") + enum_name + "::" + variant + ".0");
  // PyException_SetCause steals a reference, so the cause's value is released into it.
  PyException_SetCause(e.value(), cause.take_value().release());
  return e;
}

PythonError union_error(const char* enum_name, std::span<const char* const> variants,
                        std::span<PythonError> errors) {
  std::string text = "failed to extract enum ";
  text += enum_name;
  text += " ('";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) text += " | ";
    text += variants[i];
  }
  text += "')";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    text += "\n- variant ";
    text += variants[i];
    text += " (";
    text += variants[i];
    text += "): ";
    text += error_chain_text(errors[i].value());
  }
  return PythonError::with_text(type_error, std::move(text));
}

PyStatus check_tuple(PyObject* o, Py_ssize_t n) {
  if (!PyTuple_Check(o)) return cast_error(o, "PyTuple");
  Py_ssize_t len = PyTuple_GET_SIZE(o);
  // A wrong length is a ValueError, while a non-tuple is a cast error: for n = 2 and (1, 2, 3) the
  // text ends "got tuple of length 3".
  if (len != n) {
    return PythonError::with_text(value_error, "expected tuple of length " + std::to_string(n) +
                                                   ", but got tuple of length " +
                                                   std::to_string(len));
  }
  return None{};
}

}  // namespace ov::py
