// Column edits of a solution made many at a time. Removing columns one by one
// shifts the later ones each time; mapping a solution back removes a column
// per created variable, so the passes remove them all in one pass.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/solution/solution.h"

namespace ov::transform {

// One flag per column of a solution, in column order: set for the columns to
// remove. Passes that already looked a column up mark it by position rather
// than naming it again.
using ColumnMarks = std::vector<std::uint8_t>;

// Removes the columns of every listed name (absent names are passed over),
// keeping the order of the rest: what `Solution::remove_vars` does.
void remove_columns(Solution& solution, std::span<const std::string> names);

// Removes the marked columns (`marks` has one flag per column), keeping the
// order of the rest.
void remove_marked_columns(Solution& solution, std::span<const std::uint8_t> marks);

}  // namespace ov::transform
