// The base classes of passes written in Python. They hold nothing; they mark
// a Python object as a transformation, an analysis or a meta-analysis, and
// their `name`, `run` and `backwards` fail, so that a subclass must replace
// them.
#pragma once

#include "python/binding/binding.h"
#include "python/binding/class_registry.h"

namespace ov::py {

#define OV_PASS_BASE(Tag)                       \
  struct Tag {                                  \
    using Value = NoValue;                      \
    static constexpr bool kThreadBound = false; \
    static ClassCell& cell();                   \
  };
OV_PASS_BASE(PyTransformationPass)
OV_PASS_BASE(PyAnalysisPass)
OV_PASS_BASE(PyMetaAnalysisPass)
#undef OV_PASS_BASE

}  // namespace ov::py
