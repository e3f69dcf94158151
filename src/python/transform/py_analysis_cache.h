// `PyAnalysisCache`: one analysis cache of its own, read by pass name and
// never changed from Python. Caches handed to Python are copies.
#pragma once

#include <utility>

#include "python/binding/binding.h"
#include "transform/execution/analysis_cache.h"

namespace ov::py {

struct PyAnalysisCache {
  using Value = AnalysisCache;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
  // Results that came from Python are references the cache owns.
  static int traverse(const Value& v, visitproc visit, void* arg);
  static void clear(Value& v) { AnalysisCache dropped = std::exchange(v, AnalysisCache()); }
};

// A new `PyAnalysisCache` holding a copy of `cache`, its Python-object
// results as references of its own (see gc_visit.h).
PyResult<Ref> cache_to_py(const AnalysisCache& cache);

// A `PyAnalysisCache` argument: the object itself (no attribute fallback),
// borrowed for the call.
struct CacheArg {
  SelfRef<PyAnalysisCache> cache;
  static PyResult<CacheArg> from_py(PyObject* o);
  const AnalysisCache& value() const { return cache.value(); }
};

}  // namespace ov::py
