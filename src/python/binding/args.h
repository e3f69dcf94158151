// Parameters that stand for a native object: the binding class itself (or a
// subclass) or any object that keeps such an instance in a fixed attribute
// (`_v`, `_expr`, `_env`, …), one hop only. The member receives a native value
// made from the object's content (usually a new handle); the object is not
// kept. Also the converter of one bound value: a number, None or unbounded.
#pragma once

#include <optional>
#include <variant>

#include "python/binding/binding.h"
#include "python/binding/class_registry.h"

namespace ov::py {

// The interned attribute name `name`, made once.
PyObject* interned_attribute(PyObject*& slot, const char* name);

// The attribute `name` (interned in `slot`) of `o`, or null when it has
// none. Looked up without raising when absent: a missing attribute is the
// common case (a number or a variable given where an expression is tried
// first). A lookup that raises (a property, a `__getattr__`) counts as
// absent, unless its exception passes through: that is the one error.
PyResult<Ref> lookup_attribute(PyObject* o, PyObject*& slot, const char* name);

namespace native_detail {

// `T(make(content))` of the object itself or else of its attribute `attr`,
// when either is an instance of `C` not exclusively borrowed at that moment;
// otherwise `miss()`, or the lookup's exception when it passes through.
template <class T, class C, class Make, class Miss>
PyResult<T> match(PyObject* o, PyObject*& attr_slot, const char* attr, Make& make, Miss miss) {
  if (is_instance<C>(o)) {
    auto b = SelfRef<C>::take(o);
    if (b.ok()) return T(make(b.value().value()));
  }
  OV_PY_TRY(Ref held, lookup_attribute(o, attr_slot, attr));
  if (held && is_instance<C>(held.get())) {
    auto b = SelfRef<C>::take(held.get());
    if (b.ok()) return T(make(b.value().value()));
  }
  return miss();
}

template <class C, class Make>
using Made = decltype(std::declval<Make&>()(std::declval<const typename C::Value&>()));

}  // namespace native_detail

// Tries the object itself, then its attribute `attr`; `make` turns the
// borrowed content into the member's value. An object that is exclusively
// borrowed at that moment counts as not matching. Every failure, including
// the attribute lookup's, becomes `TypeError` `failure`, except an exception
// that passes through, raised by the lookup (a property or `__getattr__`).
template <class C, class Make>
auto extract_native(PyObject* o, PyObject*& attr_slot, const char* attr, const char* failure, Make&& make)
    -> PyResult<native_detail::Made<C, Make>> {
  using R = native_detail::Made<C, Make>;
  return native_detail::match<R, C>(o, attr_slot, attr, make,
                                    [failure] { return PyResult<R>(PythonError::with_static(type_error, failure)); });
}

// The same with nothing instead of the `TypeError`, so that no error is built
// when the object does not match (an operand tried as one kind, then another).
template <class C, class Make>
auto find_native(PyObject* o, PyObject*& attr_slot, const char* attr, Make&& make)
    -> PyResult<std::optional<native_detail::Made<C, Make>>> {
  using R = std::optional<native_detail::Made<C, Make>>;
  return native_detail::match<R, C>(o, attr_slot, attr, make, [] { return PyResult<R>(R()); });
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
