// `PyIR`: the rewritten model, the analysis cache and the execution log,
// each a new copy on every read.
#include "python/transform/py_ir.h"

#include "python/binding/members.h"
#include "python/model/py_model.h"
#include "python/transform/gc_visit.h"
#include "python/transform/py_analysis_cache.h"
#include "python/transform/py_log_element.h"

namespace ov::py {
namespace {

// The environment stays shared with the IR's model.
PyResult<Ref> ir_model(const SelfRef<PyIR>& self) { return new_object<PyModel>(PyModel::share_model(self->model.clone())); }

// The copy holds its own references to Python-object results, so the returned cache outlives this
// IR safely.
PyResult<Ref> ir_cache(const SelfRef<PyIR>& self) { return cache_to_py(self->cache); }

// The log copy leaves out the records, so none of the new `PyLogElement` objects holds a Python
// reference.
PyResult<Ref> ir_log(const SelfRef<PyIR>& self) { return log_to_py(self->execution_log); }

using M = Members<PyIR>;
const MemberDef kMembers[] = {
    M::getter<"model", &ir_model>("The rewritten model."),
    M::getter<"cache", &ir_cache>("The analysis results of the run, a `PyAnalysisCache`."),
    M::getter<"execution_log", &ir_log>("One `PyLogElement` per top-level pass, in the order they ran."),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyIR, kNotSubclassable,
         "The result of `PyPassManager.run`: the rewritten model, the analysis cache and the execution log.",
         kBlock);

// Reports the cache and then the log. A non-zero value from `visit` stops traversal at once, as
// the collector requires.
int PyIR::traverse(const Value& v, visitproc visit, void* arg) {
  if (int r = visit_cache(v.cache, visit, arg)) return r;
  return visit_log(v.execution_log, visit, arg);
}

// Each field is moved into a local before anything is destroyed. The references are dropped only
// at the end, so a finalizer run by one of them sees an IR that is already empty.
void PyIR::clear(Value& v) {
  AnalysisCache cache = std::exchange(v.cache, AnalysisCache());
  ExecutionLog log = std::exchange(v.execution_log, ExecutionLog());
  // The passes that ran can hold adapters that own Python references, so they are dropped here as
  // well.
  std::shared_ptr<const PassList> ran = std::exchange(v.ran_passes, nullptr);
}

}  // namespace ov::py
