// `PyMpsTranslator`: MPS text into a new model and a model into MPS text,
// from Python. Stateless; no constructor.
#pragma once

#include "python/binding/class_registry.h"

namespace ov::py {

struct PyMpsTranslator {
  struct Value {};
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
