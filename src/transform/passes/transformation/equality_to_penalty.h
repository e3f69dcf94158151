// Equality constraints moved into the objective as quadratic penalties: each
// lhs == rhs adds ±w·(lhs - rhs)^2 and is removed, with w the cached
// max-bias (1.0 when it is zero) times the scaling factor. The sign follows
// the sense, so that a violation always makes the objective worse: added
// for `Min`, subtracted for `Max`.
#pragma once

#include <string_view>

#include "core/model/model.h"

namespace ov::transform {

inline constexpr std::string_view kEqualityToPenaltyName = "equality-constraints-to-quadratic-penalty";

inline constexpr std::string_view kInequalityLeftText =
    "cannot move inequality constraints to objective. Transform inequality constraints to equality constraints "
    "using the 'GeToLeConstraintsPass' and the 'LeToEqConstraintsPass' first.";

// The penalty weight of a max-bias and a scaling factor (before the sign).
double penalty_weight(double max_bias, double scaling);

// Moves every constraint into the objective; true when there was one. An
// inequality constraint is the `Internal` error above.
Result<bool> equality_to_penalty(Model& model, double max_bias, double scaling);

}  // namespace ov::transform
