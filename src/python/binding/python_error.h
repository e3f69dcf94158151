// `PythonError`: a Python exception that is not raised yet, and `PyResult<T>`,
// a value or such an error. Lazy errors hold only what is needed to build the
// exception (a class accessor and a text) and create no Python object until
// they are raised or their value is read, so an error that is dropped unread
// costs one small value. Normalised errors hold the fetched exception.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "python/binding/ref.h"

namespace ov::py {

// Returns the exception class, borrowed; may create it on first use.
using ClassAccessor = PyObject* (*)();

class PythonError {
 public:
  // A lazy error with an owned text argument.
  static PythonError with_text(ClassAccessor cls, std::string text);
  // A lazy error with a static text argument.
  static PythonError with_static(ClassAccessor cls, std::string_view text);
  // A lazy error raised without arguments.
  static PythonError without_args(ClassAccessor cls);
  // Takes the interpreter's current exception; when none is set,
  // `SystemError` "attempted to fetch exception but none was set".
  static PythonError fetch();
  // An already built exception object (takes the reference).
  static PythonError from_value(Ref value);

  PythonError(PythonError&&) noexcept = default;
  PythonError& operator=(PythonError&&) noexcept = default;
  ~PythonError();

  // Makes this the interpreter's current exception.
  void restore() &&;
  // The exception object, built now if lazy.
  PyObject* value();
  // The exception class (borrowed).
  PyObject* type();
  // Whether the exception must leave every conversion unchanged (see
  // `passes_through`).
  bool passes_through();
  Ref take_value();

 private:
  // One small allocation on the failure path; a result that succeeds carries
  // only the pointer's worth of room for it.
  struct State {
    ClassAccessor cls = nullptr;
    std::string owned;
    std::string_view static_text;
    enum class Arg : unsigned char { Owned, Static, None } arg = Arg::None;
    Ref value;  // set once normalised
  };
  explicit PythonError(std::unique_ptr<State> s) : s_(std::move(s)) {}
  void normalize();

  std::unique_ptr<State> s_;
};

// The interpreter's current exception as one normalised object (its
// traceback attached), clearing it; null when none is set.
Ref take_raised_exception();
// Makes `value` the current exception.
void set_raised_exception(Ref value);

// Whether an exception (an instance or a class) asks the program to stop
// rather than reports a failure: one that does not derive from `Exception`
// (a `KeyboardInterrupt`, a `SystemExit`, a `GeneratorExit`). Such an
// exception raised by Python code the module calls is never turned into
// another error, nor dropped for a fallback: a handler of ordinary errors
// around the call would swallow a Ctrl-C. The one exception: where the
// module writes an exception into the text of an error of its own
// (`exception_text`, `exception_message`, `debug_exception`), a `__str__` or
// `__repr__` that raises gives the text's placeholder and what it raised,
// an interrupt included, is dropped, as CPython's own report of a failure
// does: the error being reported is already on its way out.
bool passes_through(PyObject* exception);

// The text of an exception object: its type's qualified name, ": " and
// `str()` of it. Neither part can fail: a name that cannot be read is
// "<failed to extract type name>", a failing `str()` "<exception str() failed>",
// and what the failure raised is dropped (see `passes_through`).
std::string exception_text(PyObject* exception);
// `str()` of an exception alone, with the same fallback.
std::string exception_message(PyObject* exception);

// Common accessors of builtin classes.
PyObject* type_error();
PyObject* value_error();
PyObject* runtime_error();
PyObject* index_error();
PyObject* overflow_error();
PyObject* attribute_error();
PyObject* system_error();
PyObject* not_implemented_error();
PyObject* memory_error();
PyObject* os_error();
PyObject* import_error();
PyObject* recursion_error();

template <class T>
class [[nodiscard]] PyResult {
 public:
  PyResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  PyResult(PythonError error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, PythonError> &&
             !std::is_same_v<std::decay_t<U>, PyResult>)
  PyResult(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  PythonError& error() & { return std::get<1>(v_); }
  PythonError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, PythonError> v_;
};

struct None {};
using PyStatus = PyResult<None>;

// Clears the interpreter's current exception, an ordinary failure the caller
// answers its own way (a fallback, a default, a hint ignored); one that
// passes through is taken instead and is the caller's error.
PyStatus clear_unless_passing();

}  // namespace ov::py

// `OV_PY_TRY(auto x, expr);` binds the value of a `PyResult` or returns its error.
#define OV_PY_TRY(decl, expr) OV_PY_TRY_IMPL(decl, expr, OV_PY_CONCAT(ov_py_try_, __LINE__))
#define OV_PY_CONCAT_INNER(a, b) a##b
#define OV_PY_CONCAT(a, b) OV_PY_CONCAT_INNER(a, b)
#define OV_PY_TRY_IMPL(decl, expr, tmp)            \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return std::move(tmp).error();    \
  decl = std::move(tmp).value()

// `OV_PY_CHECK(expr);` returns the error of a `PyResult`, if any, and drops its value.
#define OV_PY_CHECK(expr) OV_PY_CHECK_IMPL(expr, OV_PY_CONCAT(ov_py_check_, __LINE__))
#define OV_PY_CHECK_IMPL(expr, tmp)                  \
  do {                                               \
    auto tmp = (expr);                               \
    if (!tmp.ok()) return std::move(tmp).error();    \
  } while (0)
