// Sample order. The comparison may be inconsistent (NaN values separate
// nothing, so "equal" is not transitive), so the sort is written out here
// rather than left to a library routine whose result on such input is
// unspecified: insertion sort up to 20 samples, a stable top-down merge sort
// above. Both only move an element past another that strictly follows it.
#include "io/sol/sample_order.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace ov::sol {
namespace {

// Not only a speed knob: where NaN values leave samples unordered, which sort
// runs decides their printed order.
constexpr std::size_t kInsertionLimit = 20;

template <class List>
void require_length(const List& list, std::size_t n) {
  if (list.size() < n) fail_index(list.size(), n - 1);
}

template <class Less>
void insertion_sort(std::size_t* v, std::size_t n, Less& less) {
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t tmp = v[i];
    std::size_t j = i;
    while (j > 0 && less(tmp, v[j - 1])) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = tmp;
  }
}

// Sorts v[0, n) using buf[0, n) as scratch.
template <class Less>
void merge_sort(std::size_t* v, std::size_t* buf, std::size_t n, Less& less) {
  if (n <= kInsertionLimit) {
    insertion_sort(v, n, less);
    return;
  }
  std::size_t mid = n / 2;
  merge_sort(v, buf, mid, less);
  merge_sort(v + mid, buf + mid, n - mid, less);
  if (!less(v[mid], v[mid - 1])) return;  // already in order
  std::copy(v, v + n, buf);
  std::size_t i = 0, j = mid, k = 0;
  while (i < mid && j < n) {
    // Take from the right only when it strictly precedes: stability.
    if (less(buf[j], buf[i])) {
      v[k++] = buf[j++];
    } else {
      v[k++] = buf[i++];
    }
  }
  while (i < mid) v[k++] = buf[i++];
  while (j < n) v[k++] = buf[j++];
}

}  // namespace

bool sample_precedes(const Solution& solution, double factor, std::size_t a, std::size_t b) {
  auto fa = entry_held(solution.feasible, a);
  auto fb = entry_held(solution.feasible, b);
  if (fa && fb && *fa != *fb) return *fa;
  // An entry not held compares as NaN: it separates nothing.
  constexpr double kNotHeld = std::numeric_limits<double>::quiet_NaN();
  for (const auto* list : {&solution.obj_values, &solution.raw_energies}) {
    double x = factor * entry_held(*list, a).value_or(kNotHeld);
    double y = factor * entry_held(*list, b).value_or(kNotHeld);
    if (x > y) return true;
    if (x < y) return false;
  }
  return solution.counts[a] > solution.counts[b];
}

std::vector<std::size_t> sample_order(const Solution& solution) {
  std::size_t n = solution.num_samples();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (n < 2) return order;
  require_length(solution.counts, n);
  double factor = solution.sense == Sense::Min ? -1.0 : 1.0;
  auto less = [&](std::size_t a, std::size_t b) {
    return sample_precedes(solution, factor, a, b);
  };
  if (n <= kInsertionLimit) {
    insertion_sort(order.data(), n, less);
  } else {
    std::vector<std::size_t> buf(n);
    merge_sort(order.data(), buf.data(), n, less);
  }
  return order;
}

std::vector<std::optional<double>> gather_optional_by_order(
    std::span<const std::size_t> order, const std::optional<std::vector<double>>& list) {
  std::vector<std::optional<double>> out(order.size());
  if (!list) return out;
  for (std::size_t i = 0; i < order.size(); ++i) out[i] = entry_held(list, order[i]);
  return out;
}

}  // namespace ov::sol
