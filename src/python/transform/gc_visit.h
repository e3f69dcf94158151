// The Python references held inside native transformation values, visited
// for the garbage collector: adapters of passes written in Python, pipeline
// adapters and conditions anywhere in a pass list (however deeply nested in
// native pipelines and if-else passes), and results that are Python objects
// in caches and log records.
#pragma once

#include "python/binding/ref.h"
#include "transform/base/pass.h"
#include "transform/execution/log.h"

namespace ov::py {

int visit_result(const AnalysisResult& result, visitproc visit, void* arg);
int visit_cache(const AnalysisCache& cache, visitproc visit, void* arg);
int visit_log(const ExecutionLog& log, visitproc visit, void* arg);
int visit_pass(const Pass& pass, visitproc visit, void* arg);
int visit_passes(const PassList& passes, visitproc visit, void* arg);
int visit_if_else(const IfElsePass& pass, visitproc visit, void* arg);

}  // namespace ov::py
