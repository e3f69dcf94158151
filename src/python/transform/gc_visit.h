// The Python references held inside native transformation values, visited
// for the garbage collector: adapters of passes written in Python, pipeline
// adapters and conditions anywhere in a pass list (however deeply nested in
// native pipelines and if-else passes), and results that are Python objects
// in caches and log records.
//
// The collector must be told of each reference a Python object owns exactly
// once per reference. The engine shares results between caches and log
// entries (one Python reference behind many handles), so every cache or IR
// that a Python object takes over is first given references of its own: one
// per place a Python-object result stands.
#pragma once

#include "python/binding/ref.h"
#include "transform/base/pass.h"
#include "transform/execution/log.h"

namespace ov::py {

// A copy of `cache` whose Python-object results are new references.
AnalysisCache owned_cache(const AnalysisCache& cache);
// Gives every Python-object result of `ir` (cache and log records) a
// reference of its own.
void own_results(IR& ir);

int visit_result(const AnalysisResult& result, visitproc visit, void* arg);
int visit_cache(const AnalysisCache& cache, visitproc visit, void* arg);
int visit_log(const ExecutionLog& log, visitproc visit, void* arg);
int visit_pass(const Pass& pass, visitproc visit, void* arg);
int visit_passes(const PassList& passes, visitproc visit, void* arg);
int visit_if_else(const IfElsePass& pass, visitproc visit, void* arg);

}  // namespace ov::py
