// Column edits of a solution made many at a time. Removing columns one by one
// shifts the later ones each time; mapping a solution back removes a column
// per created variable, so the passes remove them all in one pass.
#pragma once

#include <span>
#include <string>

#include "core/solution/solution.h"

namespace ov::transform {

// Removes the columns of every listed name (absent names are passed over),
// keeping the order of the rest: what `Solution::remove_vars` does.
void remove_columns(Solution& solution, std::span<const std::string> names);

}  // namespace ov::transform
