// The module's 37 exception classes, the binding layer's own exception for
// internal failures, and the conversion of a core `Error` into the exception
// it becomes. Each class is created on first use with
// `PyErr_NewExceptionWithDoc` and kept for the life of the process in a plain
// static pointer set under the interpreter lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "error/error.h"
#include "python/binding/python_error.h"

namespace ov::py {

// In declaration order; a base always comes before the classes derived from it.
enum class ExcId : std::uint8_t {
  PyOrvoModelError,
  PyUnsupportedOperationError,
  PyCompressionError,
  PyInternalPanicError,
  PyComputationError,
  PyDuplicateConstraintNameError,
  PyVariableOutOfRangeError,
  PyVariableExistsError,
  PyVariableNotExistingError,
  PyVariableCreationError,
  PyVariablesFromDifferentEnvsError,
  PyDifferentEnvsError,
  PyNoActiveEnvironmentFoundError,
  PyMultipleActiveEnvironmentsError,
  PyDecodeError,
  PyIllegalConstraintNameError,
  PyTranslationError,
  PyModelNotQuadraticError,
  PyModelNotUnconstrainedError,
  PyModelSenseNotMinimizeError,
  PyModelVtypeError,
  PyVariableNamesError,
  PyEvaluationError,
  PySolutionTranslationError,
  PySampleIncorrectLengthError,
  PySampleUnexpectedVariableError,
  PySampleIncompatibleVtypeError,
  PyStartCannotBeInferredError,
  PySampleColCreationError,
  PyNoConstraintForKeyError,
  PyRandomSamplingError,
  PyTransformationError,
  PyTransformationPassError,
  PyAnalysisPassError,
  PyIfElsePassError,
  PyMetaAnalysisPassError,
  PyCompilationError,};

inline constexpr int kExceptionCount = 37;

// The class object, borrowed; created (with its bases) on first use. A
// creation failure is an internal failure.
PyObject* exception_type(ExcId id);
// The class name, e.g. "PyDecodeError".
const char* exception_name(ExcId id);

// The order in which the module publishes the classes.
extern const ExcId kModuleExceptionOrder[kExceptionCount];

// `ClassAccessor`s for the lazy errors.
template <ExcId Id>
PyObject* exception_accessor() {
  return exception_type(Id);
}

// The binding layer's exception for internal failures outside any guarded
// body. It derives from `BaseException`, so handlers for `Exception` let it pass.
PyObject* internal_failure_type();

// The exception an `Error` becomes. Lazy, except `WithCause`, whose
// exception is built at once to attach its cause.
PythonError to_py_err(Error error);

// A Python exception carried through the core inside a `WithCause` error.
// Dropped with the interpreter lock held (see gil.h).
class PyErrW : public ForeignError {
 public:
  explicit PyErrW(Ref value) : value_(std::move(value)) {}
  ~PyErrW() override;
  std::string debug() const override;
  PyObject* value() const { return value_.get(); }

 private:
  mutable Ref value_;
};

// A Python error carried into the core as the cause of a `WithCause` error.
std::shared_ptr<const ForeignError> to_foreign(PythonError error);

// The debug rendering of a Python exception: "PyErr { type: <class '…'>,
// value: …, traceback: … }". A `repr()` that raises is "<unprintable>", and
// what it raised is dropped (see `passes_through`).
std::string debug_exception(PyObject* value);

}  // namespace ov::py
