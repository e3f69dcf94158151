// The table text of a solution, behind its str and its print method: the
// column layout with the plain defaults, or the layout and options that
// print was given.
#pragma once

#include <string>

#include "core/solution/solution.h"
#include "io/format_mode.h"

namespace ov::sol {

// Plain: the column table with `PrintOptions::plain_defaults()`; print: the
// row or column table with the given options; reserved: an internal
// failure. The caller holds the solution's read lock.
void fmt_solution_str(const Solution& solution, const FormatMode& mode, std::string& out);

}  // namespace ov::sol
