// The solution table with one line per variable and one column per sample
// (best first), and four metadata lines ("feasible", "raw energy",
// "objective value", "count") under or over a rule of "─". Sample columns
// that do not fit the line length are left out and every line ends in
// " ...". The layout "row" of a solution's print method.
#pragma once

#include <string>

#include "core/solution/solution.h"
#include "io/format_mode.h"

namespace ov::sol {

// The whole table with its summary lines. A line is never built past the
// line length, so beyond the sort the cost does not grow with the number of
// samples.
std::string render_rows(const Solution& solution, const PrintOptions& options);

}  // namespace ov::sol
