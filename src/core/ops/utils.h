// Helpers around evaluation and substitution: the dense value vector of one
// sample for the variables of an environment, and a variable as an
// expression.
#pragma once

#include <vector>

#include "core/expression/expression.h"
#include "core/sample_source.h"

namespace ov::utils {

// Makes `values` at least as long as the environment's next variable id and
// writes the sample's value for every registered variable at its id (an
// inverted binary takes 1 minus its partner's value). Stops at the first
// failure; slots written before it keep their values. The caller holds the
// environment's read lock.
Status fill_values_from_sample(const Environment& env, const SampleSource& sample,
                              std::vector<double>& values);

// The expression holding just the variable `id` of `env`, bias 1.0.
Expression variable_to_expression(SharedEnvironment env, VarId id);

}  // namespace ov::utils
