// The solution table with one line per sample (best first) and one column
// per variable, next to four metadata columns (feasibility, raw energy,
// objective value, count). Variable columns that do not fit the line length
// give way to a "..." column; the metadata columns are never cut. It is the
// plain text of a solution and the layout "column" of its print method.
#pragma once

#include <string>

#include "core/solution/solution.h"
#include "io/format_mode.h"

namespace ov::sol {

// The whole table with its summary lines. Only the shown samples are read,
// so beyond the sort the cost does not grow with the number of samples.
std::string render_columns(const Solution& solution, const PrintOptions& options);

}  // namespace ov::sol
