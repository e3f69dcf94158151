// `PyPipeline`: one native pipeline of its own, bound to the thread that made
// it. Pass managers, other pipelines and if-else passes hold the Python
// object, not a copy, and read it anew whenever they use it.
#pragma once

#include "python/binding/binding.h"
#include "python/binding/class_registry.h"
#include "transform/passes/special/pipeline.h"

namespace ov::py {

struct PyPipeline {
  using Value = Pipeline;
  static constexpr bool kThreadBound = true;
  static constexpr const char* kTypePath = "vudiredez_ezezid::transform::pipeline::PyPipeline";
  static ClassCell& cell();
  static int traverse(const Value& v, visitproc visit, void* arg);
  static void clear(Value& v);
};

// `ValueError` when a pipeline or if-else pass of nesting depth `depth`
// would be deeper than pass lists may nest.
PyStatus check_nesting_depth(std::size_t depth);

// A `PyPipeline` (or subclass) argument, referenced.
struct PipelineArg {
  Ref object;
  static PyResult<PipelineArg> from_py(PyObject* o);
};

}  // namespace ov::py

namespace ov::py {

// The two factories of ready-made pipelines: no instances, one static method.
struct PyToBinaryMinimizationPipeline {
  using Value = NoValue;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PyToUnconstrainedBinaryPipeline {
  using Value = NoValue;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
