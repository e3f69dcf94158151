#include "transform/passes/rewrite/solution_columns.h"

namespace ov::transform {

void remove_columns(Solution& solution, std::span<const std::string> names) {
  if (names.empty() || solution.samples.empty()) return;
  if (names.size() == 1) {
    (void)solution.remove_var(names[0]);
    return;
  }
  // The solution's own name index finds each column (listed names usually
  // follow each other in the column order); the removal then rebuilds that
  // index once without hashing the remaining names again.
  ColumnMarker marker(solution);
  for (const std::string& name : names) (void)marker.mark(name);
  marker.remove_marked();
}

}  // namespace ov::transform
