// `PyQubo`: the QUBO form of a model (matrix, variable names, offset,
// variable type, model name), fixed when `PyQuboTranslator.from_ov` makes
// it; every property hands out a new copy. The matrix is held as its upper
// triangle, half the memory, and written out whole for each read.
#pragma once

#include "python/binding/class_registry.h"
#include "translate/model/qubo/qubo.h"

namespace ov::py {

struct PyQubo {
  using Value = qubo::PackedQubo;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
