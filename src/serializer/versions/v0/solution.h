// `SerSolution` in layout version 0, read only: values one number each in
// sample-major lists, presence flags for the objective values and raw
// energies, per-sample embedded flag messages, and an optional sense that is
// otherwise inferred from the best sample. Like the layout-1 reader it
// rejects lists that disagree with the sample count.
#pragma once

#include <string_view>

#include "core/solution/solution.h"
#include "error/result.h"

namespace ov {

Result<Solution> decode_solution_v0(std::string_view bytes);

}  // namespace ov
