// Less-or-equal constraints turned into equalities with one integer slack
// variable each: lhs <= rhs becomes lhs - s == 0 with s in [lower, rhs]. The
// slack's lower bound is the cached minimum of the lhs, widened to a lower
// bound the variables' bounds guarantee, so that every feasible point keeps
// a slack value (unbounded when the lhs is). A solution is mapped back by
// dropping the slack columns.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"

namespace ov::transform {

inline constexpr std::string_view kLeToEqName = "le-to-eq-constraints";

// The cached minimum of the lhs of the constraint under a key, if any.
using MinValueLookup = std::function<std::optional<double>(std::string_view key)>;

// Rewrites every `<=` constraint in collection order and returns the names
// of the slack variables, in creation order (empty: nothing changed).
// Errors: `NoConstraintForKey` for a key without a cached minimum; a
// `TransformationPass` error naming the constraint when its rhs is whole
// but its lhs can take non-integral values; the environment's errors for
// the slack (a fractional rhs gives `InvalidBounds`).
Result<std::vector<std::string>> le_to_eq(Model& model, const MinValueLookup& min_value);

// Removes the slack columns and merges the samples that became equal.
void le_to_eq_backwards(Solution& solution, std::span<const std::string> slack_names);

}  // namespace ov::transform
