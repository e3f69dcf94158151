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
  ColumnMarks marks(solution.samples.size(), 0);
  bool any = false;
  std::size_t next_column = 0;
  for (const std::string& name : names) {
    if (auto idx = column_index(solution, name, next_column)) {
      marks[*idx] = 1;
      any = true;
      next_column = *idx + 1;
    }
  }
  if (any) (void)solution.samples.erase_marked(marks);
}

void remove_marked_columns(Solution& solution, std::span<const std::uint8_t> marks) {
  if (marks.size() != solution.samples.size()) fail_index(marks.size(), solution.samples.size());
  (void)solution.samples.erase_marked(marks);
}

}  // namespace ov::transform
