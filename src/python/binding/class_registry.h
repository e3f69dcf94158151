// Class objects built from member blocks. Each class has one static
// `ClassCell`; its definition lists every block of its members, in order
// (a class split over files lists the blocks the other files define). The
// class object is created on first need from a `PyType_Spec` assembled from
// those items, its class attributes are set right after, and it lives for the
// rest of the process. Once ready, `class_object` is one atomic load.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "python/binding/python_error.h"

namespace ov::py {

// What an instance of a class that holds no native value holds.
struct NoValue {};

enum class MemberKind : unsigned char { Method, ClassAttr, Getter, Setter, Constructor };

struct MemberDef;
using ClassAttrValue = PyResult<Ref> (*)();

// One member of a class. Methods carry their CPython flags (METH_NOARGS or
// METH_FASTCALL | METH_KEYWORDS, with METH_CLASS or METH_STATIC).
struct MemberDef {
  MemberKind kind;
  const char* name;
  // The text signature as CPython reads it ("name($self, a)\n--\n\n"), for
  // methods and constructors; null for the other kinds.
  const char* doc = nullptr;
  PyCFunction method = nullptr;
  int flags = 0;
  getter get = nullptr;
  setter set = nullptr;
  ClassAttrValue value = nullptr;
  // `tp_new` of a constructor; its `doc` leads the class's docstring.
  newfunc construct = nullptr;
  // The description: after `doc` in a method's docstring, a property's whole
  // docstring (given with its getter), a constructor's parameters after the
  // class's summary; null when there is none. Joined with `doc` once, when
  // the class object is made.
  const char* text = nullptr;
};

constexpr MemberDef method_def(const char* name, PyCFunction f, int flags, const char* doc) {
  return MemberDef{MemberKind::Method, name, doc, f, flags};
}
constexpr MemberDef getter_def(const char* name, getter g) {
  return MemberDef{MemberKind::Getter, name, nullptr, nullptr, 0, g};
}
constexpr MemberDef setter_def(const char* name, setter s) {
  return MemberDef{MemberKind::Setter, name, nullptr, nullptr, 0, nullptr, s};
}
constexpr MemberDef class_attr_def(const char* name, ClassAttrValue v) {
  return MemberDef{MemberKind::ClassAttr, name, nullptr, nullptr, 0, nullptr, nullptr, v};
}

constexpr MemberDef constructor_def(newfunc f, const char* doc) {
  return MemberDef{MemberKind::Constructor, "__new__", doc, nullptr, 0, nullptr, nullptr, nullptr, f};
}

struct SlotDef {
  int slot;
  void* function;
};

struct MemberBlock {
  std::span<const MemberDef> members;
  std::span<const SlotDef> slots;
};

// Everything about a class except its members.
struct ClassDef {
  const char* name;       // "PyModel"
  const char* type_name;  // "builtins.PyModel"
  // What the class is (one line, or a short paragraph); the docstring is the
  // constructor's text signature, then this, then the constructor's `text`.
  // Null only for the test module's classes.
  const char* doc;
  bool subclassable;
  int basic_size;
  destructor dealloc;
  // The class's member blocks, in order: the class definition lists them all.
  std::span<const MemberBlock* const> blocks = {};
  // Set for classes whose instances hold Python references: the class takes
  // part in garbage collection.
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
};

class ClassCell {
 public:
  constexpr explicit ClassCell(const ClassDef& def) : def_(&def) {}
  ClassCell(const ClassCell&) = delete;
  ClassCell& operator=(const ClassCell&) = delete;

  const ClassDef& def() const { return *def_; }

  // The class object (borrowed), created with its class attributes on first
  // use. While this thread is setting the class attributes, the created class
  // is returned as it is.
  PyResult<PyTypeObject*> class_object() {
    PyTypeObject* t = ready_.load(std::memory_order_acquire);
    if (t != nullptr) [[likely]]
      return t;
    return create();
  }
  // For callers that cannot return an error: the error is reported as
  // unraisable, then the call ends in an internal failure.
  PyTypeObject* class_object_or_fail() {
    PyTypeObject* t = ready_.load(std::memory_order_acquire);
    if (t != nullptr) [[likely]]
      return t;
    return create_or_fail();
  }
  // Whether the class object exists (for tests of on-first-use classes).
  bool created() const { return created_.load(std::memory_order_acquire) != nullptr; }
  bool ready() const { return ready_.load(std::memory_order_acquire) != nullptr; }

 private:
  PyResult<PyTypeObject*> create();
  PyTypeObject* create_or_fail();
  PyResult<PyTypeObject*> build_type();
  PyStatus set_class_attributes(PyTypeObject* type);

  const ClassDef* def_;
  std::atomic<PyTypeObject*> created_{nullptr};
  std::atomic<PyTypeObject*> ready_{nullptr};
  std::mutex initialising_mutex_;
  std::vector<std::thread::id> initialising_;
  // The method and property tables of the class object (see build_type).
  struct Tables {
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> getsets;
    Tables* earlier;  // an attempt that failed
  };
  Tables* tables_ = nullptr;
};

// The docstring of a method: `head` (its text signature) then `text`. Made
// once per member when its class or module is made and never freed, as
// CPython keeps the pointer; `head` itself when `text` is null.
const char* joined_doc(const char* head, const char* text);

// A `RuntimeError` with `text` whose `__cause__` is `cause`.
PythonError runtime_error_caused_by(std::string text, PythonError cause);

}  // namespace ov::py
