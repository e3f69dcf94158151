// `PyIfElsePass`: one native if-else pass, bound to the thread that made it.
// It is only built and handed to pass lists, which take a copy; the copy
// shares the condition and the two branch pipelines by reference.
#pragma once

#include <utility>

#include <optional>

#include "python/binding/binding.h"
#include "transform/passes/special/if_else.h"

namespace ov::py {

struct PyIfElsePass {
  // Empty only after the garbage collector cleared the object.
  using Value = std::optional<IfElsePass>;
  static constexpr bool kThreadBound = true;
  static constexpr const char* kTypePath = "vudiredez_ezezid::transform::ifelse::PyIfElsePass";
  static ClassCell& cell();
  static int traverse(const Value& v, visitproc visit, void* arg);
  static void clear(Value& v) { Value dropped = std::exchange(v, std::nullopt); }
};

}  // namespace ov::py
