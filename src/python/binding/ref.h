// `Ref`: the owner of one strong reference to a Python object. Move-only;
// the only place besides `tp_dealloc` that calls `Py_DECREF`. A raw
// `PyObject*` parameter anywhere in the binding layer is borrowed.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace ov::py {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (null allowed).
  static Ref steal(PyObject* o) { return Ref(o); }
  // Adds a reference to a borrowed object.
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return Ref(o);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    Ref old(std::exchange(p_, std::exchange(o.p_, nullptr)));
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller (usually CPython).
  PyObject* release() { return std::exchange(p_, nullptr); }
  Ref copy() const { return borrow(p_); }

 private:
  explicit Ref(PyObject* o) : p_(o) {}
  PyObject* p_ = nullptr;
};

}  // namespace ov::py
