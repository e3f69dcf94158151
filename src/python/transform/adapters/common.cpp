/*
 * Implements the shared adapter machinery: the held reference and its printed address, the
 * wrapping of Python exceptions into engine errors, a per-thread chain of interruption scopes, the
 * interned method names and the attribute reads of a pass. Each InterruptScope links to the scope
 * it replaced through outer_, and record_interrupt writes only into the innermost scope, keeping
 * the first exception it is given. The model-and-cache call and the attribute reads run their
 * reentry checks before any Python call, so deep recursion ends in a RecursionError rather than in
 * a stack overflow.
 */
#include "python/transform/adapters/common.h"

#include <charconv>
#include <cstdint>

#include "error/internal_failure.h"
#include "python/binding/exceptions.h"
#include "python/binding/gil.h"
#include "python/model/py_model.h"
#include "python/transform/adapters/reentry.h"
#include "python/transform/py_analysis_cache.h"

namespace ov::py {
namespace {

// The innermost interruption scope of this thread.
thread_local InterruptScope* g_scope = nullptr;

// Never returns; the failure text reads, for example, "no 'requires' method: " followed by the
// debug text of the exception.
[[noreturn]] void fail_attribute(const char* attribute, PythonError error) {
  std::string text = "no '";
  text += attribute;
  text += "' method: ";
  text += debug_exception(error.value());
  fail(text);
}

}  // namespace

// The reference is handed to release_reference instead of being dropped by Ref's own destructor.
HeldObject::~HeldObject() { release_reference(object_.release()); }

void HeldObject::fmt_object(std::string& out) const {
  // Two hex digits per byte cover the widest pointer, for example 16 digits for an 8-byte pointer;
  // to_chars writes no leading zeros and no terminator, so only the digits up to r.ptr are
  // appended.
  char digits[2 * sizeof(void*)];
  auto r = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(object_.get()), 16);
  out += "Py(0x";
  out.append(digits, r.ptr);
  out += ')';
}

// The recorded exception is a second reference, so the scope and the error's cause each own one.
Error wrapped_with_cause(Error inner, Ref exception) {
  if (passes_through(exception.get())) {
    record_interrupt(exception.copy());
  }
  return Error::with_cause(std::move(inner), std::make_shared<const PyErrW>(std::move(exception)));
}

// Scopes must be destroyed in the reverse order of their construction: the destructor restores
// outer_ without checking that this scope is still the innermost.
InterruptScope::InterruptScope() : outer_(g_scope) { g_scope = this; }

InterruptScope::~InterruptScope() {
  g_scope = outer_;
  // An interruption that take() never claimed is released here.
  release_reference(interrupt_.release());
}

InterruptScope* current_scope() { return g_scope; }

// With no scope open the exception is dropped, and once a scope holds an exception a later one
// never replaces it.
void record_interrupt(Ref exception) {
  if (g_scope != nullptr && !g_scope->interrupt_) g_scope->interrupt_ = std::move(exception);
}

namespace {

// Callers have no error path, so a string that cannot be made abandons the operation.
PyObject* interned(const char* text) {
  PyObject* s = PyUnicode_InternFromString(text);
  if (s == nullptr) fail("cannot intern a method name");
  return s;
}

}  // namespace

// Made once, on the first call, and never released, so every later call returns the same pointer.
PyObject* run_name() {
  static PyObject* const name = interned("_run");
  return name;
}

PyObject* backwards_name() {
  static PyObject* const name = interned("_backwards");
  return name;
}

// The guard comes before the model and cache objects are built, so a refusal leaves its
// RecursionError as the current exception for fetch, and the guard stays in force through the
// whole call.
PyResult<Ref> call_with_model_and_cache(PyObject* target, PyObject* method, ModelHandles model,
                                        const AnalysisCache& cache) {
  ReentryGuard guard;
  if (!guard.entered()) return PythonError::fetch();
  OV_PY_TRY(Ref model_obj, new_object<PyModel>(std::move(model)));
  OV_PY_TRY(Ref cache_obj, cache_to_py(cache));
  Ref result = Ref::steal(PyObject_CallMethodObjArgs(target, method, model_obj.get(), cache_obj.get(), nullptr));
  if (!result) return PythonError::fetch();
  return result;
}

// check_attribute_room can throw StackExhausted before any Python code runs; a str subclass also
// passes the type check below.
std::string read_name(PyObject* pass) {
  check_attribute_room();
  Ref value = Ref::steal(PyObject_GetAttrString(pass, "name"));
  if (!value) fail_attribute("name", PythonError::fetch());
  if (!PyUnicode_Check(value.get())) fail_attribute("name", cast_error(value.get(), "PyString"));
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.get(), &size);
  if (text == nullptr) fail_attribute("name", PythonError::fetch());
  // The length comes from the reported size, so a name with an embedded NUL keeps its full length.
  return std::string(text, static_cast<std::size_t>(size));
}

// Any value that FromPy accepts as a list of strings works; a conversion error is reported under
// the attribute's name.
std::vector<std::string> read_texts(PyObject* pass, const char* attribute) {
  check_attribute_room();
  Ref value = Ref::steal(PyObject_GetAttrString(pass, attribute));
  if (!value) fail_attribute(attribute, PythonError::fetch());
  PyResult<std::vector<std::string>> texts = FromPy<std::vector<std::string>>::convert(value.get());
  if (!texts.ok()) fail_attribute(attribute, std::move(texts).error());
  return std::move(texts).value();
}

}  // namespace ov::py
