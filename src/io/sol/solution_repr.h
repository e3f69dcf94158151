// The repr of a solution: one line with every sample and every per-sample
// list in full, the runtime, the total count, the column names and the sense.
#pragma once

#include <string>

#include "core/solution/solution.h"
#include "io/format_mode.h"

namespace ov::sol {

// Plain and print mode: "Solution(samples=[…], obj_values=…, raw_energies=…,
// counts=[…], constraints=[…], variable_bounds=[…], feasible=…, runtime=…,
// n_samples=…, variable_names=[…], sense=…)"; reserved mode: the structural
// text. The caller holds the solution's read lock.
void fmt_solution_repr(const Solution& solution, const FormatMode& mode, std::string& out);

}  // namespace ov::sol
