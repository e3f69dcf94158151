// Folding equal samples into their first occurrence. Equality of rows is
// decided on the values (see row_groups.h), which gives exactly the result
// of comparing the rows' float texts without formatting a single number.
// Duplicates are then removed in one compaction pass per list, which leaves
// the same result as removing them one by one from the highest index down.
#include <vector>

#include "core/solution/row_groups.h"
#include "core/solution/solution.h"

namespace ov {
namespace {

// Keeps the entries at the positions `kept` (ascending) and every entry at
// or beyond n; only kept entries are read. A list shorter than n keeps its
// kept entries and ends there: a position past its end has nothing to drop.
template <class List>
void compact(List& list, const std::vector<std::size_t>& kept, std::size_t n) {
  std::size_t out = 0;
  for (std::size_t i : kept) {
    if (i >= list.size()) break;
    if (out != i) list[out] = list[i];
    ++out;
  }
  for (std::size_t i = n; i < list.size(); ++i) list[out++] = list[i];
  list.resize(out);
}

// The entries `compact` keeps, as a list of their own.
ValueList kept_copy(const ValueList& list, const std::vector<std::size_t>& kept, std::size_t n) {
  ValueList out;
  out.reserve(kept.size() + (list.size() > n ? list.size() - n : 0));
  for (std::size_t i : kept) {
    if (i >= list.size()) break;
    out.push_back(list[i]);
  }
  if (list.size() > n) out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  return out;
}

// The total of merged counts cannot be represented.
Error count_overflow() {
  return Error(ErrorKind::Computation,
               "the counts of equal samples add up to more than 18446744073709551615");
}

// Folds each row into the first row of its group in `g`, a grouping of the
// first n rows.
Status fold(Solution& s, const RowGroups& g, std::size_t n) {
  if (g.first.size() == n) return ok_status();
  std::size_t last_duplicate = n - 1;
  while (g.is_first(last_duplicate)) --last_duplicate;
  // The counts are summed up to the last duplicate and compacted, and every
  // kept row of every column is read; checked before anything changes, so a broken
  // solution is reported without being half folded. The other lists may be
  // short (the constructor takes a feasibility list of any length, the
  // setters objective values and energies): they are compacted as far as
  // they reach.
  if (s.counts.size() < n) fail_index(s.counts.size(), n - 1);
  for (const auto& entry : s.samples) {
    if (entry.value.size() < n) fail_index(entry.value.size(), n - 1);
  }

  // The sums go into a copy, so a sum that does not fit leaves the solution
  // as it was.
  std::vector<std::uint64_t> counts = s.counts;
  for (std::size_t i = 0; i <= last_duplicate; ++i) {
    std::size_t r = g.first[g.group[i]];
    if (r != i && __builtin_add_overflow(counts[r], counts[i], &counts[r])) return count_overflow();
  }
  // The first rows, ascending, are exactly the kept positions below n.
  const std::vector<std::size_t>& kept = g.first;
  compact(counts, kept, n);
  s.counts = std::move(counts);
  for (auto& entry : s.samples) {
    SampleColumn& column = entry.value;
    // A list another solution shares (a copy being aggregated) would be
    // copied whole only to drop the folded rows: the kept ones are copied
    // instead (bench/core/solution/aggregate_bench.cpp, BM_Aggregate).
    if (column.shares_values()) {
      column = SampleColumn(column.kind(), kept_copy(column.values(), kept, n));
    } else {
      compact(column.mutable_values(), kept, n);
    }
  }
  for (auto& entry : s.constraints) compact(entry.value, kept, n);
  for (auto& entry : s.variable_bounds) compact(entry.value, kept, n);
  if (s.raw_energies) compact(*s.raw_energies, kept, n);
  if (s.obj_values) compact(*s.obj_values, kept, n);
  if (s.feasible) compact(*s.feasible, kept, n);
  return ok_status();
}

Status aggregate_impl(Solution& s, std::uint64_t hash_mask) {
  if (s.samples.empty()) return ok_status();
  std::size_t n = s.num_samples();
  std::vector<const double*> cols;
  cols.reserve(s.samples.size());
  auto gather = [&](std::size_t end) {
    for (std::size_t c = cols.size(); c < end; ++c) {
      const auto& values = s.samples.at_index(c).value.values();
      // Every row reads every gathered column; a short one is a broken invariant.
      if (values.size() < n) fail_index(values.size(), values.size());
      cols.push_back(values.data());
    }
  };
  // Samples drawn at random usually differ within the first columns already;
  // then nothing folds and the other columns' lists are never looked at,
  // which on wide solutions is most of the memory traffic.
  if (s.samples.size() > kEarlyColumns) {
    gather(kEarlyColumns);
    if (rows_told_apart_early(cols, n, hash_mask)) return ok_status();
  }
  gather(s.samples.size());
  return fold(s, group_equal_rows(cols, n, hash_mask), n);
}

}  // namespace

Status Solution::aggregate() { return aggregate_impl(*this, ~std::uint64_t{0}); }

Status Solution::aggregate(const PackedRows& packed) {
  if (samples.empty()) return ok_status();
  const std::size_t n = num_samples();
  if (packed.keys.size() != n) fail_index(packed.keys.size(), n);
  if (packed_rows_distinct(packed)) return ok_status();
  if (!packed.complete) return aggregate();
  return fold(*this, group_packed_rows(packed), n);
}

namespace detail {
Status aggregate_with_hash_mask(Solution& solution, std::uint64_t hash_mask) {
  return aggregate_impl(solution, hash_mask);
}
}  // namespace detail

}  // namespace ov
