// Capsule exchange: a named `PyCapsule` around a payload that owns one strong
// handle to a shared value and the capsule's name. The destructor frees the
// payload and releases the handle; an object made from a capsule takes a new
// handle of its own, so it shares the value without copying it.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "python/binding/binding.h"

namespace ov::py {

template <class Handle>
struct CapsulePayload {
  Handle handle;
  std::string name;
};

template <class Handle>
void capsule_destructor(PyObject* capsule) noexcept {
  LockCountScope scope;
  const char* name = PyCapsule_GetName(capsule);
  auto* payload = static_cast<CapsulePayload<Handle>*>(PyCapsule_GetPointer(capsule, name));
  if (payload == nullptr) {
    PyErr_WriteUnraisable(capsule);
    return;
  }
  (void)PyCapsule_GetContext(capsule);
  delete payload;
}

// A new capsule named `name` holding a copy of `handle` (one strong reference).
template <class Handle>
PyResult<Ref> make_capsule(const Handle& handle, const char* name) {
  auto* payload = new CapsulePayload<Handle>{handle, name};
  PyObject* capsule = PyCapsule_New(payload, payload->name.c_str(), &capsule_destructor<Handle>);
  if (capsule == nullptr) {
    delete payload;
    return PythonError::fetch();
  }
  return Ref::steal(capsule);
}

// A new handle to the value in a capsule named exactly `name`; otherwise the
// interpreter's `ValueError`.
template <class Handle>
PyResult<Handle> read_capsule(PyObject* capsule, const char* name) {
  auto* payload = static_cast<CapsulePayload<Handle>*>(PyCapsule_GetPointer(capsule, name));
  if (payload == nullptr) return PythonError::fetch();
  return payload->handle;
}

// An argument that must be a capsule object (exactly the capsule type).
struct CapsuleArg {
  PyObject* capsule;
};

template <>
struct FromPy<CapsuleArg> {
  static PyResult<CapsuleArg> convert(PyObject* o) {
    if (!PyCapsule_CheckExact(o)) return cast_error(o, "PyCapsule");
    return CapsuleArg{o};
  }
};

// A value whose capsule comes in two names (standalone or a model view):
// `first` is tried, then `second`; when neither fits, `ValueError`
// "input is an unexpected capsule type.".
template <class A, class B>
PyResult<std::variant<A, B>> read_capsule_either(PyObject* capsule, const char* first,
                                                 const char* second) {
  PyResult<A> a = read_capsule<A>(capsule, first);
  if (a.ok()) return std::variant<A, B>(std::in_place_index<0>, std::move(a).value());
  PyResult<B> b = read_capsule<B>(capsule, second);
  if (b.ok()) return std::variant<A, B>(std::in_place_index<1>, std::move(b).value());
  return PythonError::with_static(value_error, "input is an unexpected capsule type.");
}

}  // namespace ov::py
