// `PyIR`: the result of a pass manager's run, by value and never changed.
// Every property read hands out new copies.
#pragma once

#include "python/binding/binding.h"
#include "transform/execution/log.h"

namespace ov::py {

struct PyIR {
  using Value = IR;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
  static int traverse(const Value& v, visitproc visit, void* arg);
  static void clear(Value& v);
};

}  // namespace ov::py
