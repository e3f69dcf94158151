// Parameters that stand for a native object: the binding class itself (or a
// subclass) or any object that keeps such an instance in a fixed attribute
// (`_v`, `_expr`, `_env`, …), one hop only. The member receives a native value
// made from the object's content (usually a new handle); the object is not
// kept. Also the converter of one bound value: a number, None or unbounded.
#pragma once

#include <variant>

#include "python/binding/binding.h"
#include "python/binding/class_registry.h"

namespace ov::py {

// The interned attribute name `name`, made once.
PyObject* interned_attribute(PyObject*& slot, const char* name);

// Tries the object itself, then its attribute `attr`; `make` turns the
// borrowed content into the member's value. An object that is exclusively
// borrowed at that moment counts as not matching. Every failure, including
// the attribute lookup's, becomes `TypeError` `failure`, except an exception
// that passes through, raised by the lookup (a property or `__getattr__`).
template <class C, class Make>
auto extract_native(PyObject* o, PyObject*& attr_slot, const char* attr, const char* failure,
                    Make&& make) -> PyResult<decltype(make(std::declval<const typename C::Value&>()))> {
  if (is_instance<C>(o)) {
    auto b = SelfRef<C>::take(o);
    if (b.ok()) return make(b.value().value());
  }
  // Looked up without raising when absent: a missing attribute is the common
  // case (a number or a variable given where an expression is tried first).
  PyObject* found = nullptr;
  if (_PyObject_LookupAttr(o, interned_attribute(attr_slot, attr), &found) < 0) {
    if (passes_through(PyErr_Occurred())) return PythonError::fetch();
    PyErr_Clear();
  }
  Ref held = Ref::steal(found);
  if (held && is_instance<C>(held.get())) {
    auto b = SelfRef<C>::take(held.get());
    if (b.ok()) return make(b.value().value());
  }
  return PythonError::with_static(type_error, failure);
}

// One side of a range as given from Python.
struct BoundNotGiven {};
struct BoundUnbounded {};
using BoundArg = std::variant<double, BoundNotGiven, BoundUnbounded>;

// The class object `PyUnbounded` itself or an instance means unbounded, None
// means not given, anything the float conversion accepts is a number;
// otherwise `PyOrvoModelError` "Expected float, None, or 'Unbounded'", unless
// the conversion raised an exception that passes through.
PyResult<BoundArg> extract_bound(PyObject* o);

template <>
struct FromPy<BoundArg> {
  static PyResult<BoundArg> convert(PyObject* o) { return extract_bound(o == nullptr ? Py_None : o); }
};
// A side left out is a side not given.
template <>
inline constexpr bool kAcceptsAbsent<BoundArg> = true;

}  // namespace ov::py
