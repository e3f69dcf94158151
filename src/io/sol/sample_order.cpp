// Sample order. The comparison may be inconsistent (NaN values separate
// nothing, so "equal" is not transitive), so the sort is written out here
// rather than left to a library routine whose result on such input is
// unspecified: insertion sort up to 20 samples, a stable top-down merge sort
// above. Both only move an element past another that strictly follows it.
#include "io/sol/sample_order.h"

#include <algorithm>
#include <cstdint>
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

// One sample's keys, read out of the solution's lists once per table: each
// list's length is checked here, not on each of the n log n comparisons,
// and a comparison reads one record instead of four lists (solution_table_bench,
// BM_ColumnTable and BM_RowTable).
struct SampleKey {
  // The values times the sense's factor (-1 for Min, +1 for Max), so that
  // larger goes first; NaN where the list is absent or ends before the
  // sample: a comparison with NaN separates nothing.
  double obj;
  double raw;
  std::uint64_t count;
  // 0 or 1 when held, 2 when not: the two differ in exactly the lowest bit
  // only when both are held and unequal.
  std::uint8_t feasible;
};

// The first min(size, n) entries of `list` times `factor` into the keys'
// `field`, NaN past them.
void gather_values(std::vector<SampleKey>& keys, double SampleKey::*field,
                   const std::optional<std::vector<double>>& list, double factor) {
  constexpr double kNotHeld = std::numeric_limits<double>::quiet_NaN();
  const std::size_t held = list ? std::min(list->size(), keys.size()) : 0;
  for (std::size_t i = 0; i < held; ++i) keys[i].*field = factor * (*list)[i];
  for (std::size_t i = held; i < keys.size(); ++i) keys[i].*field = kNotHeld;
}

// The keys of samples 0 .. n-1; the counts hold at least n entries.
std::vector<SampleKey> sample_keys(const Solution& solution, std::size_t n) {
  std::vector<SampleKey> keys(n);
  const double factor = solution.sense == Sense::Min ? -1.0 : 1.0;
  gather_values(keys, &SampleKey::obj, solution.obj_values, factor);
  gather_values(keys, &SampleKey::raw, solution.raw_energies, factor);
  const std::size_t flags = solution.feasible ? std::min(solution.feasible->size(), n) : 0;
  for (std::size_t i = 0; i < n; ++i) {
    keys[i].count = solution.counts[i];
    keys[i].feasible = i < flags ? static_cast<std::uint8_t>((*solution.feasible)[i]) : 2;
  }
  return keys;
}

// Whether the sample of `a` is shown before that of `b`: feasible first, then
// the larger objective value, then the larger raw energy (both times the
// factor), then the larger count.
inline bool key_precedes(const SampleKey& a, const SampleKey& b) {
  if ((a.feasible ^ b.feasible) == 1) return a.feasible != 0;
  if (a.obj > b.obj) return true;
  if (a.obj < b.obj) return false;
  if (a.raw > b.raw) return true;
  if (a.raw < b.raw) return false;
  return a.count > b.count;
}

}  // namespace

std::vector<std::size_t> sample_order(const Solution& solution) {
  std::size_t n = solution.num_samples();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (n < 2) return order;
  require_length(solution.counts, n);
  const std::vector<SampleKey> keys = sample_keys(solution, n);
  auto less = [&keys](std::size_t a, std::size_t b) { return key_precedes(keys[a], keys[b]); };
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
