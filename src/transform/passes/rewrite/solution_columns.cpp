#include "transform/passes/rewrite/solution_columns.h"

namespace ov::transform {

void remove_columns(Solution& solution, std::span<const std::string> names) {
  if (names.empty() || solution.samples.empty()) return;
  if (names.size() == 1) {
    (void)solution.remove_var(names[0]);
    return;
  }
  // The solution's own name index finds each column; the removal then
  // rebuilds that index once without hashing the remaining names again.
  ColumnMarks marks(solution.samples.size(), 0);
  bool any = false;
  for (const std::string& name : names) {
    if (auto idx = solution.samples.index_of(name)) {
      marks[*idx] = 1;
      any = true;
    }
  }
  if (any) (void)solution.samples.erase_marked(marks);
}

void remove_marked_columns(Solution& solution, std::span<const std::uint8_t> marks) {
  if (marks.size() != solution.samples.size()) fail_index(marks.size(), solution.samples.size());
  (void)solution.samples.erase_marked(marks);
}

}  // namespace ov::transform
