// What the adapters of passes written in Python share: the one strong
// reference each holds, the reading of a pass's `name`, `requires` and
// `invalidates` attributes, the turning of a Python exception into the error
// of the pass's kind with the exception as its cause, and the interruption
// record that lets a `KeyboardInterrupt` or `SystemExit` raised inside a pass
// leave the engine unchanged.
//
// The engine calls adapters only from the body of a module member, with the
// interpreter lock held and the lock count raised; every reference an adapter
// drops is therefore dropped at once (see gil.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "error/error.h"
#include "python/binding/python_error.h"
#include "python/binding/ref.h"
#include "transform/execution/analysis_cache.h"

namespace ov::py {

// The one strong reference of an adapter, a condition or a foreign result.
// Copies take a new reference to the same object.
class HeldObject {
 public:
  explicit HeldObject(Ref object) : object_(std::move(object)) {}
  HeldObject(const HeldObject& other) : object_(other.object_.copy()) {}
  HeldObject& operator=(const HeldObject&) = delete;
  virtual ~HeldObject();

  PyObject* object() const { return object_.get(); }
  // "Py(0x…)": the object's address in lowercase hexadecimal.
  void fmt_object(std::string& out) const;
  // For `tp_traverse` of the Python objects that own this holder.
  int visit(visitproc visit, void* arg) const { return object_ ? visit(object_.get(), arg) : 0; }

 private:
  Ref object_;
};


// The error an adapter returns for an exception raised by Python code it
// called: `WithCause` around `inner` (built from the exception's text) with
// the exception as the cause. An exception that is not an `Exception` (a
// `KeyboardInterrupt`, a `SystemExit`) is also recorded as the interruption
// of the current run, so the boundary raises it unchanged.
Error wrapped_with_cause(Error inner, Ref exception);
template <class Inner>
Error wrap_exception(PythonError error, Inner&& inner) {
  Ref value = error.take_value();
  Error e = inner(exception_text(value.get()));
  return wrapped_with_cause(std::move(e), std::move(value));
}

// Where the engine was started from Python (a run or a mapping back of a pass
// manager, a rendering), the first exception that must pass through the
// engine unchanged, and how deep the walk is in nested pipelines. Scopes
// nest: a pass that runs a manager of its own gets its own record.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // The recorded exception, which replaces whatever the engine returned.
  Ref take() { return std::move(interrupt_); }

  // How many pipelines this walk of the engine is inside now.
  std::size_t& nesting() { return nesting_; }

 private:
  friend void record_interrupt(Ref exception);
  Ref interrupt_;
  InterruptScope* outer_;
  std::size_t nesting_ = 0;
};

// The innermost scope of this thread, or null.
InterruptScope* current_scope();

// Keeps `exception` when it is the first interruption of the innermost scope.
void record_interrupt(Ref exception);

// Calls `target.{method}(model, cache)` with a new `PyModel` holding
// `model` and a new `PyAnalysisCache` holding a copy of `cache`; the
// method's result.
struct ModelHandles;
PyResult<Ref> call_with_model_and_cache(PyObject* target, PyObject* method, ModelHandles model,
                                        const AnalysisCache& cache);
// The interned name "_run", "_backwards".
PyObject* run_name();
PyObject* backwards_name();

// Attribute reads of a pass written in Python. A failure has no error result
// in the engine's interfaces: it abandons the operation as an internal
// failure "no '{attribute}' method: {the Python error}".
std::string read_name(PyObject* pass);
std::vector<std::string> read_texts(PyObject* pass, const char* attribute);

}  // namespace ov::py
