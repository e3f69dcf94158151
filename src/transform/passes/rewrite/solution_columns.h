// Column edits of a solution made many at a time. Removing columns one by one
// shifts the later ones each time; mapping a solution back removes a column
// per created variable, so the passes remove them all in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/solution/solution.h"

namespace ov::transform {

// One flag per column of a solution, in column order: set for the columns to
// remove. Passes that already looked a column up mark it by position rather
// than naming it again.
using ColumnMarks = std::vector<std::uint8_t>;

// The position of the column `name`, tried first at `hint`: passes look up
// columns that usually sit side by side in the order the variables were
// created, so the column after the last one found is most often the one, and
// comparing its name costs less than a probe of the name index.
inline std::optional<std::size_t> column_index(const Solution& solution, const std::string& name,
                                               std::size_t hint) {
  if (hint < solution.samples.size() && solution.samples.at_index(hint).key == name) return hint;
  return solution.samples.index_of(name);
}

// Removes the columns of every listed name (absent names are passed over),
// keeping the order of the rest: what `Solution::remove_vars` does.
void remove_columns(Solution& solution, std::span<const std::string> names);

// Removes the marked columns (`marks` has one flag per column), keeping the
// order of the rest.
void remove_marked_columns(Solution& solution, std::span<const std::uint8_t> marks);

}  // namespace ov::transform
