// The order in which a solution's tables show its samples, best first:
// feasible before infeasible, then by objective value, then by raw energy
// (ascending for Min, descending for Max), then by larger count; samples
// equal on every key keep their index order. Computed once per table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/solution/solution.h"
#include "error/internal_failure.h"

namespace ov::sol {

// A permutation of 0 .. n-1. The counts must hold at least n entries; a
// shorter list is an internal failure, raised before any entry is read. A
// comparison with NaN separates nothing and falls through to the next key,
// and so does an entry past the end of a short list (the setters take lists
// of any length).
std::vector<std::size_t> sample_order(const Solution& solution);

// Entry i of an optional per-sample list; none when the list is absent or
// ends before i, which the tables show as a value they do not have.
template <class T>
std::optional<T> entry_held(const std::optional<std::vector<T>>& list, std::size_t i) {
  if (!list || i >= list->size()) return std::nullopt;
  return static_cast<T>((*list)[i]);
}

// Entry order[i] of `list` for each i; an index past the list's end is an
// internal failure.
template <class T>
std::vector<T> gather_by_order(std::span<const std::size_t> order, const std::vector<T>& list) {
  std::vector<T> out;
  out.reserve(order.size());
  for (std::size_t i : order) {
    if (i >= list.size()) fail_index(list.size(), i);
    out.push_back(list[i]);
  }
  return out;
}

// An absent optional list, or the entries past a short one's end, read as
// absent values.
std::vector<std::optional<double>> gather_optional_by_order(
    std::span<const std::size_t> order, const std::optional<std::vector<double>>& list);

}  // namespace ov::sol
