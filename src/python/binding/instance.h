// The instance layout of every module class and the operations that touch it:
// the type test, receiver borrowing (shared or exclusive, never waiting),
// object creation around a native value, and release.
//
// A class is described by a tag type `C` with `C::Value` (the native value),
// `C::kThreadBound` and `C::cell()` (its `ClassCell`); thread-bound classes
// also give `C::kTypePath`.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "error/internal_failure.h"
#include "python/binding/class_registry.h"
#include "python/binding/gil.h"
#include "python/binding/python_error.h"

namespace ov::py {

inline constexpr std::uintptr_t kExclusive = ~std::uintptr_t{0};

struct NoOwner {};

// Object header, native value, borrow word, and for thread-bound classes the
// creating thread. No attribute dictionary, no weak-reference list.
template <class C>
struct Instance {
  PyObject_HEAD
  typename C::Value value;
  std::atomic<std::uintptr_t> borrow;
  [[no_unique_address]] std::conditional_t<C::kThreadBound, std::thread::id, NoOwner> owner;
};

template <class C>
Instance<C>* instance_of(PyObject* o) {
  return reinterpret_cast<Instance<C>*>(o);
}

// "'{}' object cannot be cast as '{}'".
PythonError cast_error(PyObject* object, const char* expected);
PythonError already_borrowed();
PythonError already_mutably_borrowed();
[[noreturn]] void fail_foreign_thread(const char* type_path, std::thread::id owner);
// Reports a failure of `tp_dealloc` as unraisable.
void report_release_failure(const char* text);
// Reports an internal failure of `tp_dealloc` as the binding layer's
// internal-failure exception, unraisable.
void report_internal_failure_unraisable(const char* text);

template <class C>
[[gnu::always_inline]] inline bool is_instance(PyObject* o) {
  PyTypeObject* cls = C::cell().class_object_or_fail();
  return Py_TYPE(o) == cls || PyType_IsSubtype(Py_TYPE(o), cls);
}

// A borrow of an object's native value for the life of this holder.
//
// Every borrow is taken and released with the interpreter lock held, and the
// module never releases that lock while a borrow is outstanding, so the
// interpreter lock already orders all accesses to the borrow word: plain
// (relaxed) loads and stores suffice, where locked read-modify-write
// instructions would dominate the cost of a cheap call.
template <class C, bool Exclusive>
class Borrow {
 public:
  Borrow(Borrow&& o) noexcept : obj_(std::exchange(o.obj_, nullptr)) {}
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() {
    if (obj_ == nullptr) return;
    if constexpr (Exclusive) {
      obj_->borrow.store(0, std::memory_order_relaxed);
    } else {
      obj_->borrow.store(obj_->borrow.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
  }
  auto& value() const {
    if constexpr (Exclusive) {
      return obj_->value;
    } else {
      return std::as_const(obj_->value);
    }
  }
  auto* operator->() const { return &value(); }
  PyObject* object() const { return reinterpret_cast<PyObject*>(obj_); }

  // Takes the borrow of an object already known to be of the class.
  static PyResult<Borrow> take(PyObject* o) {
    Instance<C>* inst = instance_of<C>(o);
    const std::uintptr_t state = inst->borrow.load(std::memory_order_relaxed);
    if constexpr (Exclusive) {
      if (state != 0) return already_borrowed();
      inst->borrow.store(kExclusive, std::memory_order_relaxed);
    } else {
      if (state == kExclusive) return already_mutably_borrowed();
      inst->borrow.store(state + 1, std::memory_order_relaxed);
    }
    return Borrow(inst);
  }

 private:
  explicit Borrow(Instance<C>* o) : obj_(o) {}
  Instance<C>* obj_;
};

template <class C>
using SelfRef = Borrow<C, false>;
template <class C>
using SelfMut = Borrow<C, true>;

template <class C, bool Exclusive>
[[gnu::always_inline]] inline PyResult<Borrow<C, Exclusive>> extract(PyObject* o) {
  if (!is_instance<C>(o)) return cast_error(o, C::cell().def().name);
  if constexpr (C::kThreadBound) {
    if (instance_of<C>(o)->owner != std::this_thread::get_id()) {
      fail_foreign_thread(C::kTypePath, instance_of<C>(o)->owner);
    }
  }
  return Borrow<C, Exclusive>::take(o);
}

template <class C>
PyResult<SelfRef<C>> extract_ref(PyObject* o) {
  return extract<C, false>(o);
}
template <class C>
PyResult<SelfMut<C>> extract_mut(PyObject* o) {
  return extract<C, true>(o);
}

// A new object of `type` (the class or a Python subclass) holding `value`.
template <class C>
PyResult<Ref> new_object_of_type(PyTypeObject* type, typename C::Value value) {
  allocfunc alloc = type->tp_alloc != nullptr ? type->tp_alloc : PyType_GenericAlloc;
  PyObject* o = alloc(type, 0);
  if (o == nullptr) return PythonError::fetch();
  Instance<C>* inst = instance_of<C>(o);
  new (&inst->value) typename C::Value(std::move(value));
  new (&inst->borrow) std::atomic<std::uintptr_t>(0);
  if constexpr (C::kThreadBound) new (&inst->owner) std::thread::id(std::this_thread::get_id());
  return Ref::steal(o);
}

template <class C>
PyResult<Ref> new_object(typename C::Value value) {
  return new_object_of_type<C>(C::cell().class_object_or_fail(), std::move(value));
}

// `tp_dealloc`: releases the native value (on the owner thread only, for
// thread-bound classes), returns the memory through the actual type's
// `tp_free`, and drops the instance's reference to its heap type — CPython
// does not, when the base is itself a heap type, so subclasses would leak.
// A class whose instances hold Python references names them for the garbage
// collector: `static int traverse(const Value&, visitproc, void*)` visits each
// one, `static void clear(Value&)` drops them (only what can form a cycle).
template <class C>
concept CollectsGarbage = requires(typename C::Value& v, visitproc visit, void* arg) {
  { C::traverse(std::as_const(v), visit, arg) } -> std::same_as<int>;
  { C::clear(v) } -> std::same_as<void>;
};

// A heap type's instances also hold their type.
template <class C>
int gc_traverse(PyObject* o, visitproc visit, void* arg) noexcept {
  Py_VISIT(Py_TYPE(o));
  return C::traverse(std::as_const(instance_of<C>(o)->value), visit, arg);
}

template <class C>
int gc_clear(PyObject* o) noexcept {
  LockCountScope scope;
  try {
    C::clear(instance_of<C>(o)->value);
  } catch (const std::exception& e) {
    report_internal_failure_unraisable(e.what());
  } catch (...) {
    report_internal_failure_unraisable("an internal failure");
  }
  return 0;
}

// The body of `dealloc` once the instance is out of the collector's sight.
template <class C>
void release_instance(PyObject* o) noexcept {
  LockCountScope scope;
  PyTypeObject* type = Py_TYPE(o);
  Instance<C>* inst = instance_of<C>(o);
  bool release_value = true;
  if constexpr (C::kThreadBound) {
    if (inst->owner != std::this_thread::get_id()) {
      std::string text = std::string(C::kTypePath) + " is unsendable, but is being dropped on another thread";
      report_release_failure(text.c_str());
      release_value = false;
    }
  }
  try {
    using V = typename C::Value;
    if (release_value) inst->value.~V();
  } catch (const std::exception& e) {
    report_internal_failure_unraisable(e.what());
    return;
  } catch (...) {
    report_internal_failure_unraisable("an internal failure");
    return;
  }
  if (type->tp_free == nullptr) {
    report_internal_failure_unraisable("PyBaseObject_Type should have tp_free");
    return;
  }
  type->tp_free(o);
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// Instances that hold references may hold a chain of objects of their own
// class as long as Python code cares to build (pipelines holding pipelines):
// the interpreter's trashcan releases such a chain in steps of bounded depth
// instead of one native recursion per link.
template <class C>
void dealloc(PyObject* o) noexcept {
  if constexpr (CollectsGarbage<C>) {
    PyObject_GC_UnTrack(o);
    Py_TRASHCAN_BEGIN(o, dealloc<C>)
    release_instance<C>(o);
    Py_TRASHCAN_END
  } else {
    release_instance<C>(o);
  }
}

template <class C>
constexpr ClassDef make_class_def(const char* name, const char* type_name, const char* doc,
                        bool subclassable, std::span<const MemberBlock* const> blocks = {}) {
  ClassDef def{name, type_name, doc, subclassable, static_cast<int>(sizeof(Instance<C>)),
               &dealloc<C>, blocks};
  if constexpr (CollectsGarbage<C>) {
    def.traverse = &gc_traverse<C>;
    def.clear = &gc_clear<C>;
  }
  return def;
}

}  // namespace ov::py
