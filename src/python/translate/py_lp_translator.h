// `PyLpTranslator`: LP text into a new model and a model into LP text,
// from Python. Stateless; no constructor.
#pragma once

#include "python/binding/class_registry.h"

namespace ov::py {

struct PyLpTranslator {
  struct Value {};
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
