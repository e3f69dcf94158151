/*
 * Calls the Python condition of an if-else pass with a Python copy of the cache and reads its
 * answer as a bool. Every failure, from a refused guard through the call to the conversion,
 * becomes a Computation error with the Python exception as its cause.
 */
#include "python/transform/adapters/condition.h"

#include "python/binding/binding.h"
#include "python/transform/py_analysis_cache.h"
#include "python/transform/adapters/reentry.h"

namespace ov::py {
namespace {

// The exception's text becomes the message, and wrap_exception also records an interruption.
Error computation_error(PythonError e) {
  return wrap_exception(std::move(e), [](std::string text) { return Error(ErrorKind::Computation, std::move(text)); });
}

}  // namespace

void PyCondition::fmt(std::string& out) const {
  out += "PyCondition(";
  fmt_object(out);
  out += ')';
}

Result<bool> PyCondition::call(const AnalysisCache& cache) const {
  // The guard first: copying the cache already takes stack.
  ReentryGuard guard;
  if (!guard.entered()) return computation_error(PythonError::fetch());
  PyResult<Ref> arg = cache_to_py(cache);
  if (!arg.ok()) return computation_error(std::move(arg).error());
  Ref result = Ref::steal(PyObject_CallOneArg(object(), arg.value().get()));
  if (!result) return computation_error(PythonError::fetch());
  // The answer goes through FromPy<bool> rather than Python truthiness, so a result it refuses is
  // a Computation error.
  PyResult<bool> b = FromPy<bool>::convert(result.get());
  if (!b.ok()) return computation_error(std::move(b).error());
  return b.value();
}

}  // namespace ov::py
