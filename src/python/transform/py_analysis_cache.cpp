// `PyAnalysisCache`: construction and item access by pass name.
#include "python/transform/py_analysis_cache.h"

#include "python/binding/members.h"
#include "python/transform/gc_visit.h"
#include "python/transform/py_analysis_results.h"

namespace ov::py {
namespace {

PyResult<Ref> cache_new(PyTypeObject* cls) { return new_object_of_type<PyAnalysisCache>(cls, AnalysisCache()); }

// A missing name is None, never an error.
PyResult<Ref> cache_subscript(PyObject* self, PyObject* key) {
  OV_PY_TRY(SelfRef<PyAnalysisCache> cache, extract_ref<PyAnalysisCache>(self));
  PyResult<std::string> name = FromPy<std::string>::convert(key);
  if (!name.ok()) return argument_error("key", std::move(name).error());
  const AnalysisResult* r = cache->get(name.value());
  if (r == nullptr) return Ref::borrow(Py_None);
  // For a result that came from Python, `result_to_py` hands back the very object that is stored.
  // Every native record comes back as a new object on each read.
  return result_to_py(*r);
}

using M = Members<PyAnalysisCache>;
const MemberDef kMembers[] = {
    M::constructor<"PyAnalysisCache()", &cache_new>(),
};
const SlotDef kSlots[] = {
    {Py_mp_subscript, slot_fn<&binary_entry<&cache_subscript>>()},
};
const MemberBlock kBlock{kMembers, kSlots};

}  // namespace

OV_CLASS(PyAnalysisCache, kNotSubclassable,
         "Analysis results by pass name. Indexing with a name gives its result (a new object on every\n"
         "read, except a Python object stored as it is), or None when there is none.",
         kBlock);

// Delegates to `visit_cache`, which reports each Python-object result. That count is exact only
// because `cache_to_py` gave this copy one reference of its own per such result.
int PyAnalysisCache::traverse(const Value& v, visitproc visit, void* arg) { return visit_cache(v, visit, arg); }

// `owned_cache` takes a new reference for each Python-object result in the copy, so the new
// object's `traverse` and `clear` match exactly the references it owns.
PyResult<Ref> cache_to_py(const AnalysisCache& cache) { return new_object<PyAnalysisCache>(owned_cache(cache)); }

PyResult<CacheArg> CacheArg::from_py(PyObject* o) {
  // Only a `PyAnalysisCache` instance is accepted. It is borrowed, so `value()` reads the cache in
  // place without copying it.
  OV_PY_TRY(SelfRef<PyAnalysisCache> b, extract_ref<PyAnalysisCache>(o));
  return CacheArg{std::move(b)};
}

}  // namespace ov::py
