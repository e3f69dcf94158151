#include "transform/passes/rewrite/solution_columns.h"

#include <string_view>
#include <unordered_set>

namespace ov::transform {

void remove_columns(Solution& solution, std::span<const std::string> names) {
  if (names.empty() || solution.samples.empty()) return;
  if (names.size() == 1) {
    (void)solution.remove_var(names[0]);
    return;
  }
  std::unordered_set<std::string_view> listed(names.begin(), names.end());
  solution.samples.erase_if([&](const auto& entry) { return listed.contains(entry.key); });
}

}  // namespace ov::transform
