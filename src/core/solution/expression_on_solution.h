// The value of an expression on every sample of a solution, in sample order.
#pragma once

#include <vector>

#include "core/expression/expression.h"
#include "core/solution/solution.h"
#include "error/result.h"

namespace ov {

// Each sample values every variable of the expression's environment by name
// (an inverted binary variable takes 1 minus its partner's value), as
// `Expression::evaluate_sample` does; the first variable, in environment
// order, without a column is `VariableNotExisting` with its name. Without
// samples nothing is looked up and the result is empty.
Result<std::vector<double>> evaluate_on_solution(const Expression& e, const Solution& s);

}  // namespace ov
