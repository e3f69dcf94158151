/*
 * Adapts Python objects to the analysis pass interfaces: each `run` calls the object's method
 * named by `run_name()`, maps a None answer to no result, and turns any Python failure into a
 * Result error through `wrap_exception` and `pass_error`. The plain adapter passes the model and
 * the cache; the meta adapter, behind a reentry guard, passes the top-level passes and the cache.
 */
#include "python/transform/adapters/analysis.h"

#include "python/model/py_model.h"
#include "python/transform/py_analysis_cache.h"
#include "python/transform/py_analysis_results.h"
#include "python/transform/py_pass.h"
#include "python/transform/adapters/reentry.h"

namespace ov::py {

Result<std::optional<AnalysisResult>> PyAnalysisPassAdapter::run(const Model& model, const AnalysisCache& cache) const {
  // Python receives a shared clone of the model, so changes it makes do not reach `model`.
  PyResult<Ref> r = call_with_model_and_cache(object(), run_name(), PyModel::share_model(model.clone()), cache);
  auto error = [this](std::string t) { return pass_error(t); };
  if (!r.ok()) return wrap_exception(std::move(r).error(), error);
  // A None answer means no result; anything else must convert through `result_from_py`.
  if (r.value().get() == Py_None) return std::optional<AnalysisResult>();
  PyResult<AnalysisResult> result = result_from_py(std::move(r).value());
  if (!result.ok()) return wrap_exception(std::move(result).error(), error);
  return std::optional<AnalysisResult>(std::move(result).value());
}

Result<std::optional<AnalysisResult>> PyMetaAnalysisPassAdapter::run(const PassList& top_level,
                                                                      const AnalysisCache& cache) const {
  auto error = [this](std::string t) { return pass_error(t); };
  // When the guard is not entered, the Python error then pending is wrapped as the pass error.
  ReentryGuard guard;
  if (!guard.entered()) return wrap_exception(PythonError::fetch(), error);
  PyResult<Ref> passes = passes_to_py_list(top_level);
  if (!passes.ok()) return wrap_exception(std::move(passes).error(), error);
  PyResult<Ref> cache_obj = cache_to_py(cache);
  if (!cache_obj.ok()) return wrap_exception(std::move(cache_obj).error(), error);
  Ref r = Ref::steal(
      PyObject_CallMethodObjArgs(object(), run_name(), passes.value().get(), cache_obj.value().get(), nullptr));
  if (!r) return wrap_exception(PythonError::fetch(), error);
  if (r.get() == Py_None) return std::optional<AnalysisResult>();
  // Unlike `run`, a non-None answer goes to `python_object_result` rather than `result_from_py`.
  return std::optional<AnalysisResult>(python_object_result(std::move(r)));
}

}  // namespace ov::py
