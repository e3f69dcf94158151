// `PyTransformationOutcome`: what a transformation returns to Python, and
// what a transformation written in Python may return: a private model (no
// other object refers to its holders), an action, and an optional analysis
// object held by reference.
#pragma once

#include <utility>

#include "python/model/py_model.h"
#include "transform/base/action_type.h"

namespace ov::py {

struct OutcomeValue {
  ModelHandles model;
  Ref analysis;  // null: no analysis
  ActionType action = ActionType::DidNothing;
};

struct PyTransformationOutcome {
  using Value = OutcomeValue;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
  static int traverse(const Value& v, visitproc visit, void* arg) {
    return v.analysis ? visit(v.analysis.get(), arg) : 0;
  }
  static void clear(Value& v) { Ref dropped = std::exchange(v.analysis, Ref()); }
};

}  // namespace ov::py
