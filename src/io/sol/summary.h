// What every solution table ends with (the summary lines of totals and
// timing), and the per-sample value texts that the solution's repr joins.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/solution/solution.h"

namespace ov::sol {

// "\n\nTotal samples: …\nUnique samples: …\nTotal variables: …", then with a
// timing "\n\nTiming:\nTotal: …s" (0 when the end precedes the start) and
// with a QPU time "\nQPU: …s".
std::string write_summary(const Solution& solution);

// "True" / "False" per flag.
std::vector<std::string> flag_texts(const FlagList& flags);
// Each value in the plain number form.
std::vector<std::string> number_texts(const std::vector<double>& values);
// "[v1, v2, …]" of samples [begin, end), values in column order.
std::vector<std::string> sample_texts(const Solution& solution, std::size_t begin, std::size_t end);
// "[f1, f2, …]" of samples [begin, end): the variable-bound flag of each
// column, found by the column's name. A name without flags, or a flag list
// too short, is an internal failure.
std::vector<std::string> bound_flag_lists(const Solution& solution, std::size_t begin,
                                          std::size_t end);
// "{c1: True, …}" of samples [begin, end), in the flag map's own order.
std::vector<std::string> constraint_flag_maps(const Solution& solution, std::size_t begin,
                                              std::size_t end);

// "[" + texts joined by ", " + "]".
void write_list(std::string& out, const std::vector<std::string>& texts);

}  // namespace ov::sol
