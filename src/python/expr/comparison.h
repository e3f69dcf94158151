// Shared pieces of the rich-comparison slots: `!=` as the negated truth of
// the interpreter's whole `==` protocol (reflected attempt and identity
// fallback included), and the slot of classes that only compare for equality.
#pragma once

#include "python/binding/binding.h"

namespace ov::py {

inline PyResult<Ref> negated_equality(PyObject* a, PyObject* b) {
  Ref eq = Ref::steal(PyObject_RichCompare(a, b, Py_EQ));
  if (!eq) return PythonError::fetch();
  int truth = PyObject_IsTrue(eq.get());
  if (truth < 0) return PythonError::fetch();
  return Ref::borrow(truth ? Py_False : Py_True);
}

// The rich comparison of a class with only an equality: `==` by `Eq`, `!=`
// as its negation, and the orderings not implemented.
template <PyResult<Ref> (*Eq)(PyObject*, PyObject*)>
PyResult<Ref> equality_richcompare(PyObject* self, PyObject* other, int op) {
  switch (op) {
    case Py_EQ:
      return Eq(self, other);
    case Py_NE:
      return negated_equality(self, other);
    case Py_LT:
    case Py_LE:
    case Py_GT:
    case Py_GE:
      return not_implemented();
    default:
      fail("invalid compareop");
  }
}

// The rich comparisons of `PyVariable` and `PyExpression` (py_comparison.cpp),
// listed in their classes' definitions.
extern const MemberBlock kVariableComparisonBlock;
extern const MemberBlock kExpressionComparisonBlock;

}  // namespace ov::py
