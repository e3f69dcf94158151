// Shared pieces of the rich-comparison slots: `!=` as the negated truth of
// the interpreter's whole `==` protocol (reflected attempt and identity
// fallback included).
#pragma once

#include "python/binding.h"

namespace ov::py {

inline PyResult<Ref> negated_equality(PyObject* a, PyObject* b) {
  Ref eq = Ref::steal(PyObject_RichCompare(a, b, Py_EQ));
  if (!eq) return PythonError::fetch();
  int truth = PyObject_IsTrue(eq.get());
  if (truth < 0) return PythonError::fetch();
  return Ref::borrow(truth ? Py_False : Py_True);
}

}  // namespace ov::py
