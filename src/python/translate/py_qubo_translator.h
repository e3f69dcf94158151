// `PyQuboTranslator`: a square NumPy matrix into a new unconstrained
// minimisation model, and a model into its `PyQubo`. Stateless; no
// constructor.
#pragma once

#include "python/binding/class_registry.h"

namespace ov::py {

struct PyQuboTranslator {
  struct Value {};
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
