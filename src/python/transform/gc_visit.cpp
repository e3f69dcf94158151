/*
 * Walks pass lists, caches and execution logs for tp_traverse, visiting each Python object held by
 * an adapter, a condition or a result that wraps a Python object, and stops at the first nonzero
 * return of visit. Native pipelines are walked into, while foreign passes are found by casting
 * as_any() to HeldObject. own_results and owned_cache rebuild each Python-backed result around a
 * new reference to the same object, so the rebuilt copy owns its references.
 */
#include "python/transform/gc_visit.h"

#include "python/transform/adapters/common.h"
#include "python/transform/py_analysis_results.h"
#include "transform/passes/special/pipeline.h"

namespace ov::py {
namespace {

// The reference of a pass or condition implemented in this layer, if any.
template <class T>
int visit_held(const T* p, visitproc visit, void* arg) {
  // A native pass has no HeldObject part and visits nothing.
  const auto* held = dynamic_cast<const HeldObject*>(p);
  return held ? held->visit(visit, arg) : 0;
}

int visit_pipeline(const PipelinePass& p, visitproc visit, void* arg) {
  // A native pipeline is walked through its passes, which may hold Python objects at any depth;
  // any other pipeline may itself be an adapter.
  if (const auto* native = dynamic_cast<const Pipeline*>(&p)) return visit_passes(native->pass_list(), visit, arg);
  return visit_held(p.as_any(), visit, arg);
}

// Null and native results come back unchanged; a result backed by a Python object is rewrapped
// with a new reference.
SharedResult owned(const SharedResult& r) {
  PyObject* o = r ? python_object_of(*r) : nullptr;
  if (o == nullptr) return r;
  return std::make_shared<const AnalysisResult>(python_object_result(Ref::borrow(o)));
}

void own_results(ExecutionLog& log) {
  for (LogElement& e : log) {
    e.record = owned(e.record);
    // Nested component logs are rebuilt the same way.
    if (e.components) own_results(*e.components);
  }
}

}  // namespace

AnalysisCache owned_cache(const AnalysisCache& cache) {
  AnalysisCache out;
  for (const auto& e : cache) out.insert_shared(e.key, owned(e.value));
  return out;
}

void own_results(IR& ir) {
  ir.cache = owned_cache(ir.cache);
  own_results(ir.execution_log);
}

int visit_result(const AnalysisResult& result, visitproc visit, void* arg) {
  PyObject* o = python_object_of(result);
  return o ? visit(o, arg) : 0;
}

// Each value is dereferenced, so no cache entry may be null here.
int visit_cache(const AnalysisCache& cache, visitproc visit, void* arg) {
  for (const auto& e : cache) {
    if (int r = visit_result(*e.value, visit, arg)) return r;
  }
  return 0;
}

int visit_log(const ExecutionLog& log, visitproc visit, void* arg) {
  for (const LogElement& e : log) {
    // Each of record, ran and components may be absent.
    if (e.record) {
      if (int r = visit_result(*e.record, visit, arg)) return r;
    }
    if (e.ran) {
      if (int r = visit_passes(*e.ran, visit, arg)) return r;
    }
    if (e.components) {
      if (int r = visit_log(*e.components, visit, arg)) return r;
    }
  }
  return 0;
}

int visit_if_else(const IfElsePass& pass, visitproc visit, void* arg) {
  if (int r = visit_held(&pass.condition(), visit, arg)) return r;
  if (int r = visit_pipeline(pass.then_branch(), visit, arg)) return r;
  return visit_pipeline(pass.otherwise_branch(), visit, arg);
}

int visit_pass(const Pass& pass, visitproc visit, void* arg) {
  switch (pass.kind()) {
    case PassKind::Transformation: return visit_held(pass.transformation()->as_any(), visit, arg);
    case PassKind::Analysis: return visit_held(pass.analysis()->as_any(), visit, arg);
    case PassKind::MetaAnalysis: return visit_held(pass.meta_analysis()->as_any(), visit, arg);
    case PassKind::Pipeline: return visit_pipeline(*pass.pipeline(), visit, arg);
    case PassKind::IfElse: return visit_if_else(*pass.if_else(), visit, arg);
  }
  // Reached only for a kind value outside the listed cases.
  return 0;
}

int visit_passes(const PassList& passes, visitproc visit, void* arg) {
  for (const Pass& p : passes) {
    if (int r = visit_pass(p, visit, arg)) return r;
  }
  return 0;
}

}  // namespace ov::py
