// `PyBqmTranslator`: a model into binary-quadratic-model lists (offset, dense
// linear biases, quadratic biases with their row and column positions,
// variable type, names), and name lists with coordinate arrays into a new
// model. Stateless; no constructor.
#pragma once

#include "python/binding/class_registry.h"

namespace ov::py {

struct PyBqmTranslator {
  struct Value {};
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
