// Per constraint, the sum of the negative coefficients of its lhs (the
// constant included): the least value of the lhs when every variable lies in
// [0, 1]. Types and bounds of the variables are not read; the pass that
// sizes slack variables widens it where the bounds demand.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/model/model.h"

namespace ov::transform {

// The sum of the negative coefficients, starting from -0.0; NaN is skipped.
double negative_coefficient_sum(const Expression& lhs);

// (key, sum) for every constraint, in collection order.
std::vector<std::pair<std::string, double>> min_constraint_values(const Model& model);

}  // namespace ov::transform
