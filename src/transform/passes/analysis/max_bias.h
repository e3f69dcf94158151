// The largest absolute coefficient of a model's objective: every stored
// linear, quadratic and higher-order coefficient counts, the offset and the
// constraints do not. NaN coefficients are ignored; no terms give 0.0.
#pragma once

#include "core/model/model.h"

namespace ov::transform {

double max_bias(const Model& model);

}  // namespace ov::transform
