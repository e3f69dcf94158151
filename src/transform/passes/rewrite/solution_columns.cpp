#include "transform/passes/rewrite/solution_columns.h"

#include <algorithm>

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

void insert_columns(Solution& solution, std::span<NamedColumn> columns) {
  auto& map = solution.samples;
  std::vector<std::uint64_t> hashes;
  hashes.reserve(columns.size());
  for (const NamedColumn& c : columns) hashes.push_back(map.hash_of(*c.name));
  // A few slots ahead: the index of a wide solution lies outside the caches.
  // Exercised by bench/core/transform/transform_bench.cpp BM_MapBackCold; not tuned.
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < std::min(kAhead, columns.size()); ++k) map.prefetch_hashed(hashes[k]);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k + kAhead < columns.size()) map.prefetch_hashed(hashes[k + kAhead]);
    const std::string& name = *columns[k].name;
    if (const std::optional<std::size_t> at = map.index_of_hashed(name, hashes[k])) {
      map.at_index(*at).value = std::move(columns[k].column);
    } else {
      map.push_hashed_unchecked(name, std::move(columns[k].column), hashes[k]);
    }
  }
}

}  // namespace ov::transform
