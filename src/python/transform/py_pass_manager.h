// `PyPassManager`: one native pass manager of its own, bound to the thread
// that made it, and `PyIR`'s maker.
#pragma once

#include <utility>

#include "python/binding/binding.h"
#include "transform/pass_manager/pass_manager.h"

namespace ov::py {

struct PyPassManager {
  using Value = PassManager;
  static constexpr bool kThreadBound = true;
  static constexpr const char* kTypePath = "vudiredez_ezezid::transform::pass_manager::PyPassManager";
  static ClassCell& cell();
  static int traverse(const Value& v, visitproc visit, void* arg);
  static void clear(Value& v) { PassManager dropped = std::exchange(v, PassManager()); }
};

}  // namespace ov::py
