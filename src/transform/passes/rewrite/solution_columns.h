// Column edits of a solution made many at a time. Removing columns one by one
// shifts the later ones each time; mapping a solution back removes a column
// per created variable, so the passes remove them all in one pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/solution/solution.h"

namespace ov::transform {

// Finds columns by name and marks them, for one removal at the end that
// hashes no remaining name again. Passes look up columns that usually sit
// side by side in the order the variables were created, so the column after
// the last one found is tried first: comparing its name costs less than a
// probe of the name index.
class ColumnMarker {
 public:
  explicit ColumnMarker(Solution& solution) : solution_(solution), marks_(solution.samples.size(), 0) {}

  // The position of the column `name`, now marked; none when there is none.
  std::optional<std::size_t> mark(const std::string& name) {
    std::optional<std::size_t> at;
    if (next_ < solution_.samples.size() && solution_.samples.at_index(next_).key == name) {
      at = next_;
    } else {
      at = solution_.samples.index_of(name);
    }
    if (at) {
      marks_[*at] = 1;
      next_ = *at + 1;
    }
    return at;
  }
  // Removes the marked columns, keeping the order of the rest. Their lists
  // are let go of first, in column order with the headers fetched a few
  // marked columns ahead, so that the removal moves and drops only empty
  // columns instead of waiting for each header in turn.
  void remove_marked() {
    std::vector<std::size_t> marked;
    for (std::size_t k = 0; k < marks_.size(); ++k) {
      if (marks_[k] != 0) marked.push_back(k);
    }
    // Exercised by bench/core/transform/transform_bench.cpp BM_MapBackCold; not tuned.
    constexpr std::size_t kAhead = 8;
    auto& columns = solution_.samples;
    for (std::size_t i = 0; i < std::min(kAhead, marked.size()); ++i) {
      columns.at_index(marked[i]).value.prefetch_header();
    }
    for (std::size_t i = 0; i < marked.size(); ++i) {
      if (i + kAhead < marked.size()) columns.at_index(marked[i + kAhead]).value.prefetch_header();
      columns.at_index(marked[i]).value = SampleColumn();
    }
    (void)columns.erase_marked(marks_);
  }

 private:
  Solution& solution_;
  std::vector<std::uint8_t> marks_;  // one per column, in column order
  std::size_t next_ = 0;
};

// How many columns ahead of the one it reads a pass fetches values: the
// columns it reads usually follow each other, and on a wide solution their
// values lie outside the caches. Exercised by
// bench/core/transform/transform_bench.cpp BM_MapBack and BM_MapBackCold; not tuned.
inline constexpr std::size_t kFetchAhead = 4;

// Starts loading the list header of the column at `position`, if there is
// one; only a hint.
inline void prefetch_header_at(const Solution& solution, std::size_t position) {
  if (position < solution.samples.size()) solution.samples.at_index(position).value.prefetch_header();
}

// Starts loading the values of the column at `position`, if there is one,
// and the list header of the column kFetchAhead further, whose values are
// fetched so a little later: the header of the column at `position` was
// fetched that way before, so finding its values does not wait for memory.
// Only a hint.
inline void prefetch_column(const Solution& solution, std::size_t position) {
  prefetch_header_at(solution, position + kFetchAhead);
  if (position >= solution.samples.size()) return;
  const ValueList& values = solution.samples.at_index(position).value.values();
  const char* at = reinterpret_cast<const char*>(values.data());
  for (std::size_t byte = 0; byte < values.size() * sizeof(double); byte += 64) __builtin_prefetch(at + byte);
}

// A column made by mapping back, with the name it goes under.
struct NamedColumn {
  const std::string* name;
  SampleColumn column;
};

// Puts every column under its name as `insert` does one at a time: a present
// name keeps its position and takes the new column, a new name goes last, in
// the given order. Each name is hashed once, and the index slots of the next
// names are fetched while one is placed.
void insert_columns(Solution& solution, std::span<NamedColumn> columns);

// Removes the columns of every listed name (absent names are passed over),
// keeping the order of the rest: what `Solution::remove_vars` does.
void remove_columns(Solution& solution, std::span<const std::string> names);

}  // namespace ov::transform
