/*
 * Creates the module's exception classes on first need and turns core errors into Python
 * exceptions. `kExceptions` describes each class by its name, optional base and docstring;
 * `exception_type` builds a class only when first asked for, building its base chain first, and
 * keeps it in `g_types` for the rest of the process. `internal_failure_type` does the same for one
 * extra class derived from `BaseException`. `to_py_err` picks the class for an `Error`'s kind
 * through `accessor_for` and chains a wrapped Python exception as `__cause__`, while `to_foreign`
 * wraps an exception so core code can carry it. `debug_exception` renders an exception as one line
 * of text for failure messages.
 */
#include "python/binding/exceptions.h"

#include <optional>

#include "error/internal_failure.h"
#include "python/binding/gil.h"

namespace ov::py {
namespace {

// One exception class: `base` empty means the class derives directly from `Exception`, and a null
// `doc` gives a class without a docstring.
struct ExcDef {
  const char* name;
  std::optional<ExcId> base;
  const char* doc;
};

// Indexed by the integer value of `ExcId`, so entries must stay in the enum's order. Bases are
// followed by `exception_type` at creation, e.g. PyModelNotQuadraticError → PyTranslationError →
// PyOrvoModelError → Exception, so a base may be any entry, but a cycle of bases would recurse
// without end.
constexpr ExcDef kExceptions[kExceptionCount] = {
    {"PyOrvoModelError", std::nullopt,
     "The based OrvoModel error type."},
    {"PyUnsupportedOperationError", ExcId::PyOrvoModelError,
     "Raised when an operation is used on an unsupported type."},
    {"PyCompressionError", ExcId::PyOrvoModelError,
     "Raised when an error occurred during the compression step of encoding."},
    {"PyInternalPanicError", ExcId::PyOrvoModelError,
     "Raised when an internal and unrecoverable error occurred."},
    {"PyComputationError", ExcId::PyOrvoModelError,
     "Raised when an error occurred in an internal computation."},
    {"PyDuplicateConstraintNameError", ExcId::PyOrvoModelError,
     "Raised when a duplicate constraint name is used."},
    {"PyVariableOutOfRangeError", ExcId::PyOrvoModelError,
     "Raised when a variable referenced in an expression is out of bounds for the environment.\n\nThis error typically occurs when querying coefficients (linear, quadratic,\nor higher-order) from an `Expression` using a `Variable` whose index does not\nexist in the environment's internal registry.\n\nThis may happen if:\n    - A variable is used from a different environment\n    - A variable was removed or never registered properly\n    - A raw index or tuple refers to a non-existent variable ID"},
    {"PyVariableExistsError", ExcId::PyOrvoModelError,
     "Raised when trying to create a variable with a name that already exists.\n\nVariable names must be unique within an `Environment`. Attempting to redefine\na variable with the same name will raise this exception."},
    {"PyVariableNotExistingError", ExcId::PyOrvoModelError,
     "Raised when trying to get a variable with a name that does not exist."},
    {"PyVariableCreationError", ExcId::PyOrvoModelError,
     "Raised when an error occurs during the creation of a variable.\n\nFor example, binary and spin variables cannot be created with bounds."},
    {"PyVariablesFromDifferentEnvsError", ExcId::PyOrvoModelError,
     "Raised when multiple variables from different environments are used together.\n\nAll variables in an expression or constraint must belong to the same\n`Environment`. Mixing across environments is disallowed to ensure consistency."},
    {"PyDifferentEnvsError", ExcId::PyOrvoModelError,
     "Raised when two incompatible environments are passed to a model or operation.\n\nUnlike `VariablesFromDifferentEnvsError`, this error may occur at the model level\nor in structural operations that require consistency across multiple environments."},
    {"PyNoActiveEnvironmentFoundError", ExcId::PyOrvoModelError,
     "Raised when a variable or expression is created without an active environment context.\n\nThis typically happens when not using `with Environment(): ...` and no environment\nwas explicitly provided."},
    {"PyMultipleActiveEnvironmentsError", ExcId::PyOrvoModelError,
     "Raised when multiple environments are active simultaneously.\n\nThis is a logic error, since `orvo_model` only supports one active environment\nat a time. This is enforced to maintain clarity and safety."},
    {"PyDecodeError", ExcId::PyOrvoModelError,
     "Raised when decoding or deserialization of binary data fails.\n\nThis can occur if the encoded data is corrupted, incompatible, or not generated\nby `.encode()`."},
    {"PyIllegalConstraintNameError", ExcId::PyOrvoModelError,
     "Raised when a constraint is tried to be created with an illegal name."},
    {"PyTranslationError", ExcId::PyOrvoModelError,
     "Raised when an error occurred during translation."},
    {"PyModelNotQuadraticError", ExcId::PyTranslationError,
     "Raised when a model is expected to be quadratic but contains higher-order terms.\n\nSome solvers or transformations require the model to have at most quadratic\nexpressions. This error signals that unsupported terms were detected."},
    {"PyModelNotUnconstrainedError", ExcId::PyTranslationError,
     "Raised when an operation requires an unconstrained model, but constraints are present.\n\nSome solution methods may only work on unconstrained models, such as when\ntransforming a symbolic model to a low-level format."},
    {"PyModelSenseNotMinimizeError", ExcId::PyTranslationError,
     "Raised when an operation requires a model with minimization sense, but has maximization sense.\n\nSome model formats only work with minimization sense. In this case, consider\nsetting the sense to `minimize` before the transformation, and multiplying the\nobjective by `-1` if necessary."},
    {"PyModelVtypeError", ExcId::PyTranslationError,
     "Raised when an operation has certain constraints on a model's variable types that are violated.\n\nSome solution methods may only work on models where all variables have the same\ntype, or where only certain variable types are permitted."},
    {"PyVariableNamesError", ExcId::PyTranslationError,
     "Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the provided variable names are invalid.\n\nIf variable names are provided to the QuboTranslator, they have to be unique, and the number of names has to match the number of variables in the QUBO matrix."},
    {"PyEvaluationError", ExcId::PyOrvoModelError,
     "Raised when an error occured during evaluation of a model."},
    {"PySolutionTranslationError", ExcId::PyOrvoModelError,
     nullptr},
    {"PySampleIncorrectLengthError", ExcId::PySolutionTranslationError,
     "Raised when a sample length is different from the number of model variables.\n\nWhen an external solution format is translated to an OrvoModel Solution, the number of\nvariable assignments in the solution's sample has to exactly match the number of\nvariables in the model environment that is passed to the translator."},
    {"PySampleUnexpectedVariableError", ExcId::PySolutionTranslationError,
     "Raised when a sample contains a variable with a name that is not present in the environment.\n\nWhen a sample is translated to an OrvoModel Result, the currently active environment has to\ncontain the same variables as the sample."},
    {"PySampleIncompatibleVtypeError", ExcId::PySolutionTranslationError,
     "Raised when a sample's assignments have variable types incompatible with the model's variable types.\n\nWhen an external solution format is translated to a OrvoModel Solution, the variable\nassignments are tried to be converted into the model's corresponding variable type.\nThis may fail when the assignment types are incompatible.\n\nNote that conversions with precision loss or truncation are admitted, but\nconversions of variables outside the permitted range will fail."},
    {"PyStartCannotBeInferredError", ExcId::PyOrvoModelError,
     "To be raised when the start value in the quicksum cannot be inferred."},
    {"PySampleColCreationError", ExcId::PyOrvoModelError,
     "Raised when an error occured during creation of a sample column."},
    {"PyNoConstraintForKeyError", ExcId::PyOrvoModelError,
     "Raised getting a constraint from the constraints that does not exist."},
    {"PyRandomSamplingError", ExcId::PyOrvoModelError,
     "Raised when an error occured during random sampling."},
    {"PyTransformationError", ExcId::PyOrvoModelError,
     "Raised when an error occured during a transformation."},
    {"PyTransformationPassError", ExcId::PyTransformationError,
     "Raised when an error occured during execution of a transformation pass."},
    {"PyAnalysisPassError", ExcId::PyTransformationError,
     "Raised when an error occured during execution of an analysis pass."},
    {"PyIfElsePassError", ExcId::PyTransformationError,
     "Raised when an error occured during execution of an analysis pass."},
    {"PyMetaAnalysisPassError", ExcId::PyTransformationError,
     "Raised when an error occured during execution of a meta analysis pass."},
    {"PyCompilationError", ExcId::PyTransformationError,
     "Raised when an error occured during compilation."},
};

// Set under the interpreter lock, never released.
PyObject* g_types[kExceptionCount] = {};
// Filled by `internal_failure_type` on first call and, like `g_types`, holding the one strong
// reference for the life of the process.
PyObject* g_internal_failure = nullptr;

// Never returns null: a creation failure ends the process through `fail`, so callers need no error
// path.
PyObject* create_exception(const char* qualified_name, const char* doc, PyObject* base) {
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified_name, doc, base, nullptr);
  if (cls == nullptr) {
    PythonError err = PythonError::fetch();
    // The fetched exception is rendered with `debug_exception` before `err` goes out of scope, so
    // the failure text names what the interpreter reported.
    fail("Failed to initialize new exception type.: " + debug_exception(err.value()));
  }
  return cls;
}

}  // namespace

// Names each of the table's 37 classes once, with every base ahead of its subclasses, but not in
// the table's order: PyRandomSamplingError comes last here while the table places it before
// PyTransformationError.
const ExcId kModuleExceptionOrder[kExceptionCount] = {
    ExcId::PyOrvoModelError, ExcId::PyUnsupportedOperationError, ExcId::PyCompressionError,
    ExcId::PyInternalPanicError, ExcId::PyComputationError,
    ExcId::PyDuplicateConstraintNameError, ExcId::PyVariableOutOfRangeError,
    ExcId::PyVariableExistsError, ExcId::PyVariableNotExistingError,
    ExcId::PyVariableCreationError, ExcId::PyVariablesFromDifferentEnvsError,
    ExcId::PyDifferentEnvsError, ExcId::PyNoActiveEnvironmentFoundError,
    ExcId::PyMultipleActiveEnvironmentsError, ExcId::PyDecodeError,
    ExcId::PyIllegalConstraintNameError, ExcId::PyTranslationError,
    ExcId::PyModelNotQuadraticError, ExcId::PyModelNotUnconstrainedError,
    ExcId::PyModelSenseNotMinimizeError, ExcId::PyModelVtypeError,
    ExcId::PyVariableNamesError, ExcId::PyEvaluationError, ExcId::PySolutionTranslationError,
    ExcId::PySampleIncorrectLengthError, ExcId::PySampleUnexpectedVariableError,
    ExcId::PySampleIncompatibleVtypeError, ExcId::PyStartCannotBeInferredError,
    ExcId::PySampleColCreationError, ExcId::PyNoConstraintForKeyError,
    ExcId::PyTransformationError, ExcId::PyTransformationPassError,
    ExcId::PyAnalysisPassError, ExcId::PyIfElsePassError, ExcId::PyMetaAnalysisPassError,
    ExcId::PyCompilationError, ExcId::PyRandomSamplingError,
};

// Reads only the table, so it works without creating the class.
const char* exception_name(ExcId id) { return kExceptions[static_cast<int>(id)].name; }

// Returns a borrowed reference: `g_types` keeps the one strong reference and never drops it. The
// first call for an id creates that class, and any base not yet made, under the interpreter lock.
PyObject* exception_type(ExcId id) {
  PyObject*& slot = g_types[static_cast<int>(id)];
  if (slot != nullptr) [[likely]]
    return slot;
  const ExcDef& def = kExceptions[static_cast<int>(id)];
  // Recursion fills the base's own slot first; asking for PyTransformationPassError creates
  // PyTransformationError (and PyOrvoModelError) if no earlier call did.
  PyObject* base = def.base ? exception_type(*def.base) : PyExc_Exception;
  // CPython splits the qualified name at its last dot, so the class gets `__module__`
  // "builtins.errors" and `__name__` such as "PyDecodeError".
  std::string qualified = std::string("builtins.errors.") + def.name;
  PyObject* cls = create_exception(qualified.c_str(), def.doc, base);
  // Creating a class runs no Python code of ours, but should another thread
  // have stored one meanwhile, the first one stored wins.
  if (slot != nullptr) {
    // The duplicate just made is released, so every caller gets the same class object and
    // exception types compare equal.
    Py_DECREF(cls);
    return slot;
  }
  slot = cls;
  return slot;
}

// Same create-once, first-stored-wins pattern as `exception_type`, but outside the table and based
// on `BaseException`, so `except Exception` clauses do not catch it.
PyObject* internal_failure_type() {
  if (g_internal_failure != nullptr) [[likely]]
    return g_internal_failure;
  PyObject* cls = create_exception(
      "builtins.errors.InternalFailure",
      "Raised when native code called from Python fails internally.\n\n"
      "Like `SystemExit`, it derives from `BaseException`, so that it usually\n"
      "propagates all the way up and ends the interpreter.",
      PyExc_BaseException);
  // Creating the class could let another thread store one; that earlier class wins and ours is
  // released.
  if (g_internal_failure != nullptr) {
    Py_DECREF(cls);
    return g_internal_failure;
  }
  g_internal_failure = cls;
  return cls;
}

namespace {

// Several kinds share one class: InvalidInversion and UnsupportedOperation both give
// PyUnsupportedOperationError, Formatter and Internal both PyOrvoModelError, VariableNameInvalid
// and VariableNames both PyVariableNamesError, and IndexOutOfBounds gives the built-in
// `IndexError`.
ClassAccessor accessor_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::DifferentEnvironments: return exception_accessor<ExcId::PyDifferentEnvsError>;
    case ErrorKind::VariableExists: return exception_accessor<ExcId::PyVariableExistsError>;
    case ErrorKind::VariableNotExisting: return exception_accessor<ExcId::PyVariableNotExistingError>;
    case ErrorKind::VariableNameInvalid: return exception_accessor<ExcId::PyVariableNamesError>;
    case ErrorKind::ConstraintNameInvalid: return exception_accessor<ExcId::PyIllegalConstraintNameError>;
    case ErrorKind::InvalidBounds: return exception_accessor<ExcId::PyVariableCreationError>;
    case ErrorKind::InvalidInversion: return exception_accessor<ExcId::PyUnsupportedOperationError>;
    case ErrorKind::Compression: return exception_accessor<ExcId::PyCompressionError>;
    case ErrorKind::Decoding: return exception_accessor<ExcId::PyDecodeError>;
    case ErrorKind::Formatter: return exception_accessor<ExcId::PyOrvoModelError>;
    case ErrorKind::UnsupportedOperation: return exception_accessor<ExcId::PyUnsupportedOperationError>;
    case ErrorKind::Internal: return exception_accessor<ExcId::PyOrvoModelError>;
    case ErrorKind::Dtype: return exception_accessor<ExcId::PySampleColCreationError>;
    case ErrorKind::Computation: return exception_accessor<ExcId::PyComputationError>;
    case ErrorKind::NoConstraintForKey: return exception_accessor<ExcId::PyNoConstraintForKeyError>;
    case ErrorKind::DuplicateConstraintName: return exception_accessor<ExcId::PyDuplicateConstraintNameError>;
    case ErrorKind::ModelNotQuadratic: return exception_accessor<ExcId::PyModelNotQuadraticError>;
    case ErrorKind::ModelNotUnconstrained: return exception_accessor<ExcId::PyModelNotUnconstrainedError>;
    case ErrorKind::ModelSenseNotMinimize: return exception_accessor<ExcId::PyModelSenseNotMinimizeError>;
    case ErrorKind::Vtype: return exception_accessor<ExcId::PyModelVtypeError>;
    case ErrorKind::Translation: return exception_accessor<ExcId::PyTranslationError>;
    case ErrorKind::IndexOutOfBounds: return index_error;
    case ErrorKind::Evaluation: return exception_accessor<ExcId::PyEvaluationError>;
    case ErrorKind::SampleIncorrectLength: return exception_accessor<ExcId::PySampleIncorrectLengthError>;
    case ErrorKind::SampleUnexpectedVariable: return exception_accessor<ExcId::PySampleUnexpectedVariableError>;
    case ErrorKind::SampleIncompatibleVtype: return exception_accessor<ExcId::PySampleIncompatibleVtypeError>;
    case ErrorKind::VariableNames: return exception_accessor<ExcId::PyVariableNamesError>;
    case ErrorKind::TransformationPass: return exception_accessor<ExcId::PyTransformationPassError>;
    case ErrorKind::AnalysisPass: return exception_accessor<ExcId::PyAnalysisPassError>;
    case ErrorKind::IfElsePass: return exception_accessor<ExcId::PyIfElsePassError>;
    case ErrorKind::MetaAnalysisPass: return exception_accessor<ExcId::PyMetaAnalysisPassError>;
    case ErrorKind::Compilation: return exception_accessor<ExcId::PyCompilationError>;
    case ErrorKind::RandomSampling: return exception_accessor<ExcId::PyRandomSamplingError>;
    // WithCause has no class of its own: `to_py_err` unwraps it before calling here, and any kind
    // that reaches the end of the switch ends the process.
    case ErrorKind::WithCause: break;
  }
  fail("error kind without an exception class");
}

}  // namespace

// A plain error becomes its kind's class with the error's message. A WithCause error is converted
// through its inner error, recursively, so nested wrappers end at the innermost plain kind, whose
// exception is returned.
PythonError to_py_err(Error error) {
  if (error.kind() != ErrorKind::WithCause) {
    return PythonError::with_text(accessor_for(error.kind()), error.message());
  }
  PythonError inner = to_py_err(*error.inner());
  PyObject* value = inner.value();
  // Only a cause made by `to_foreign` is a `PyErrW`; any other foreign cause is dropped and the
  // inner exception is raised without `__cause__`.
  const auto* cause = dynamic_cast<const PyErrW*>(error.cause().get());
  // Each pointer is checked because the inner conversion or the wrapped exception may hold no
  // value; then no cause is set.
  if (value != nullptr && cause != nullptr && cause->value() != nullptr) {
    // SetCause steals its argument.
    PyException_SetCause(value, Py_NewRef(cause->value()));
  }
  return inner;
}

// The exception's value moves into the wrapper, so `error` holds none afterwards; `to_py_err`
// later attaches it as `__cause__` of the exception it raises.
std::shared_ptr<const ForeignError> to_foreign(PythonError error) {
  return std::make_shared<const PyErrW>(error.take_value());
}

PyErrW::~PyErrW() { release_reference(value_.release()); }

std::string PyErrW::debug() const { return debug_exception(value_.get()); }

// Output looks like "PyErr { type: <class 'ValueError'>, value: ValueError('x'), traceback: None
// }"; a null `value` yields the all-None form without touching the interpreter.
std::string debug_exception(PyObject* value) {
  std::string out = "PyErr { type: ";
  auto append_repr = [&](PyObject* o) {
    // A null object, a failing `repr` or a failing UTF-8 conversion all lead to the
    // "<unprintable>" branch.
    Ref r = Ref::steal(o ? PyObject_Repr(o) : nullptr);
    const char* text = r ? PyUnicode_AsUTF8(r.get()) : nullptr;
    if (text == nullptr) {
      // Clearing the error set by a failed `repr` or conversion keeps the rendering from leaving
      // an exception pending for the caller.
      PyErr_Clear();
      out += "<unprintable>";
    } else {
      out += text;
    }
  };
  if (value == nullptr) return out + "None, value: None, traceback: None }";
  append_repr(reinterpret_cast<PyObject*>(Py_TYPE(value)));
  out += ", value: ";
  append_repr(value);
  out += ", traceback: ";
  // Only whether a traceback exists is shown; its frames are not rendered, and the stolen
  // reference is released when `tb` ends.
  Ref tb = Ref::steal(PyException_GetTraceback(value));
  if (tb) {
    out += "Some(<traceback object>)";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

}  // namespace ov::py
