// `PyQubo`: the QUBO form of a model (dense matrix, variable names, offset,
// variable type, model name), fixed when `PyQuboTranslator.from_ov` makes
// it; every property hands out a new copy.
#pragma once

#include "python/binding/class_registry.h"
#include "translate/model/qubo/qubo.h"

namespace ov::py {

struct PyQubo {
  using Value = qubo::Qubo;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
