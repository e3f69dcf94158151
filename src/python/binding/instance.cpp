#include "python/binding/instance.h"

#include <sstream>

#include "python/binding/exceptions.h"

namespace ov::py {

PythonError cast_error(PyObject* object, const char* expected) {
  std::string text = "'";
  Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
  const char* name = qualname ? PyUnicode_AsUTF8(qualname.get()) : nullptr;
  if (name == nullptr) {
    PyErr_Clear();
    text += "<failed to extract type name>";
  } else {
    text += name;
  }
  text += "' object cannot be cast as '";
  text += expected;
  text += "'";
  return PythonError::with_text(type_error, std::move(text));
}

PythonError already_borrowed() { return PythonError::with_static(runtime_error, "Already borrowed"); }

PythonError already_mutably_borrowed() {
  return PythonError::with_static(runtime_error, "Already mutably borrowed");
}

void fail_foreign_thread(const char* type_path, std::thread::id owner) {
  std::ostringstream text;
  text << "assertion `left == right` failed: " << type_path
       << " is unsendable, but sent to another thread\n  left: " << std::this_thread::get_id()
       << "\n right: " << owner;
  fail(text.str());
}

namespace {

// An object may be released while an exception is being raised (a frame's
// locals go as it unwinds): the report neither replaces nor clears that
// exception, and it is taken out first, since a class cannot be made with
// one pending.
void write_unraisable(ClassAccessor cls, const char* text) {
  Ref pending = take_raised_exception();
  PyErr_SetString(cls(), text);
  PyErr_WriteUnraisable(nullptr);
  if (pending) set_raised_exception(std::move(pending));
}

}  // namespace

void report_release_failure(const char* text) { write_unraisable(runtime_error, text); }

void report_internal_failure_unraisable(const char* text) { write_unraisable(internal_failure_type, text); }

}  // namespace ov::py
