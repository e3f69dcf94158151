#include "transform/passes/rewrite/term_buffer.h"

#include <algorithm>
#include <memory>

#include "error/internal_failure.h"

namespace ov::transform {
namespace {

// One stable counting pass: `from` written to `to` in the order of `key`.
// `to` has room for every item and needs no initialising.
template <class T, class Key>
void counting_pass(const T* from, std::size_t n, T* to, std::vector<std::size_t>& next, VarId top, Key key) {
  next.assign(static_cast<std::size_t>(top) + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++next[key(from[i])];
  std::size_t sum = 0;
  for (std::size_t& c : next) {
    const std::size_t count = c;
    c = sum;
    sum += count;
  }
  for (std::size_t i = 0; i < n; ++i) to[next[key(from[i])]++] = from[i];
}

// Many terms over few ids are sorted by counting passes (linear in the terms
// and the largest id); few terms over a wide id range by comparison.
// Exercised by bench/core/transform/transform_bench.cpp BM_ConstrainedToUnconstrainedRun; not tuned.
bool counting_pays(std::size_t size, VarId top) { return size >= 64 && size >= top / 8; }

inline VarId column_of(const OneVarTerm& t) { return t.idx; }
template <class P>
  requires requires(const P& p) { p.hi; }
VarId column_of(const P& p) {
  return p.hi;
}

// The target's columns `old_cols` (or none) and one row's new pairs
// [b, b_end) (ascending by column, repeats in arrival order) merged by column
// into `cols`; each sum starts from the target's stored value.
template <class It>
void merge_row(const ColumnTerms* old_cols, It b, const It b_end, std::vector<OneVarTerm>& cols) {
  cols.reserve((old_cols ? old_cols->size() : 0) + static_cast<std::size_t>(b_end - b));
  auto a = old_cols ? old_cols->begin() : ColumnTerms::const_iterator();
  const auto a_end = old_cols ? old_cols->end() : a;
  while (a != a_end || b != b_end) {
    if (b == b_end || (a != a_end && a->idx < column_of(*b))) {
      cols.push_back(*a++);
      continue;
    }
    OneVarTerm t{column_of(*b), 0.0 + b->bias};
    if (a != a_end && a->idx == t.idx) t.bias = (a++)->bias + b->bias;
    for (++b; b != b_end && column_of(*b) == t.idx; ++b) t.bias += b->bias;
    cols.push_back(t);
  }
}

// Orders one row's pairs by column, equal columns kept in arrival order. The
// pairs come as ascending runs (one per source that touches the row), so the
// runs are merged pairwise until one is left.
void sort_row(OneVarTerm* first, OneVarTerm* last, std::vector<OneVarTerm>& scratch,
              std::vector<std::size_t>& bounds) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n < 2) return;
  bounds.clear();
  bounds.push_back(0);
  for (std::size_t i = 1; i < n; ++i) {
    if (first[i].idx < first[i - 1].idx) bounds.push_back(i);
  }
  if (bounds.size() == 1) return;
  bounds.push_back(n);
  if (scratch.size() < n) scratch.resize(n);
  OneVarTerm* from = first;
  OneVarTerm* to = scratch.data();
  const auto by_column = [](const OneVarTerm& x, const OneVarTerm& y) { return x.idx < y.idx; };
  while (bounds.size() > 2) {
    const std::size_t runs = bounds.size() - 1;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < runs; k += 2) {
      const std::size_t lo = bounds[k];
      const std::size_t mid = bounds[k + 1];
      if (k + 1 < runs) {
        // std::merge takes from the first run on ties: arrival order stays.
        std::merge(from + lo, from + mid, from + mid, from + bounds[k + 2], to + lo, by_column);
      } else {
        std::copy(from + lo, from + mid, to + lo);
      }
      bounds[kept++] = lo;
    }
    bounds[kept++] = n;
    bounds.resize(kept);
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

}  // namespace

void TermBuffer::add(std::span<const VarId> ids, double bias) {
  if (is_zero(bias)) return;
  switch (ids.size()) {
    case 0:
      offsets_.push_back(bias);
      return;
    case 1:
      linear_.push_back({ids[0], bias});
      return;
    case 2:
      if (by_row_) {
        const VarId lo = std::min(ids[0], ids[1]);
        if (lo >= row_fill_.size() || row_fill_[lo] == row_start_[lo + 1]) overflow_row();
        row_terms_[row_fill_[lo]++] = {std::max(ids[0], ids[1]), bias};
        ++row_pairs_;
        return;
      }
      quadratic_.push_back({std::min(ids[0], ids[1]), std::max(ids[0], ids[1]), bias});
      return;
    default: {
      std::vector<VarId> sorted(ids.begin(), ids.end());
      std::sort(sorted.begin(), sorted.end());
      higher_.push_back({std::move(sorted), bias});
      return;
    }
  }
}

void TermBuffer::add_expression(const Expression& e, double factor) {
  e.for_each_item([&](std::span<const VarId> ids, double bias) { add(ids, bias * factor); });
}

void TermBuffer::overflow_row() { fail("a pair beyond its row's reserved room"); }

void TermBuffer::reserve_rows(std::span<const std::size_t> room) {
  if (!quadratic_.empty() || row_pairs_ != 0) fail("per-row room reserved while pairs are waiting");
  row_start_.resize(room.size() + 1);
  std::size_t total = 0;
  for (std::size_t lo = 0; lo < room.size(); ++lo) {
    row_start_[lo] = total;
    total += room[lo];
  }
  row_start_[room.size()] = total;
  row_fill_.assign(row_start_.begin(), row_start_.end() - 1);
  if (total > row_capacity_) {
    row_terms_ = std::make_unique_for_overwrite<OneVarTerm[]>(total);
    row_capacity_ = total;
  }
  by_row_ = true;
}

bool TermBuffer::empty() const {
  return offsets_.empty() && linear_.empty() && quadratic_.empty() && higher_.empty() && row_pairs_ == 0;
}

void TermBuffer::add_rows_into(Expression& target) {
  Quadratic merged;
  // The target's rows are taken over: a row that gets no pair moves as it is.
  std::vector<TwoVarTerm> old_rows;
  if (target.quadratic()) old_rows = target.quadratic()->release_rows();
  auto r = old_rows.begin();
  const std::size_t rows = row_fill_.size();
  std::size_t lo = 0;
  for (;;) {
    while (lo < rows && row_fill_[lo] == row_start_[lo]) ++lo;
    if (lo == rows && r == old_rows.end()) break;
    // The next row: a target row, a new one, or both when they meet.
    std::size_t row = 0;
    ColumnTerms* old_cols = nullptr;
    OneVarTerm* b = nullptr;
    OneVarTerm* b_end = nullptr;
    if (r != old_rows.end() && (lo == rows || r->idx <= lo)) {
      row = r->idx;
      old_cols = &(r++)->neighborhood.terms;
    }
    if (lo < rows && (old_cols == nullptr || row == lo)) {
      row = lo;
      b = row_terms_.get() + row_start_[lo];
      b_end = row_terms_.get() + row_fill_[lo];
      sort_row(b, b_end, row_scratch_, run_bounds_);
      ++lo;
    }
    if (b == b_end) {
      if (!old_cols->empty()) merged.append_sorted_row(static_cast<VarId>(row), std::move(*old_cols));
      continue;
    }
    cols_.clear();
    merge_row(old_cols, b, b_end, cols_);
    if (!cols_.empty()) {
      merged.append_sorted_row(static_cast<VarId>(row), ColumnTerms(cols_.begin(), cols_.end()));
    }
  }
  target.quadratic() = std::move(merged);
}

void TermBuffer::add_into(Expression& target) {
  add_offsets_into(target);
  if (!linear_.empty()) add_linear_into(target);
  if (by_row_) {
    if (row_pairs_ != 0) add_rows_into(target);
  } else if (!quadratic_.empty()) {
    sort_pairs();
    add_pairs_into(target);
  }
  if (!higher_.empty()) {
    HigherOrder& part = target.higher_order_part();
    for (const Higher& h : higher_) part.entry(h.ids) += h.bias;
  }
  clear();
}

void TermBuffer::add_offsets_into(Expression& target) const {
  double offset = target.offset();
  for (double c : offsets_) offset += c;
  target.set_offset(offset);
}

void TermBuffer::add_linear_into(Expression& target) {
  VarId top = 0;
  for (const auto& t : linear_) top = std::max(top, t.idx);
  if (counting_pays(linear_.size(), top)) {
    auto scratch = std::make_unique_for_overwrite<OneVarTerm[]>(linear_.size());
    counting_pass(linear_.data(), linear_.size(), scratch.get(), counts_, top,
                  [](const OneVarTerm& t) { return t.idx; });
    std::copy(scratch.get(), scratch.get() + linear_.size(), linear_.begin());
  } else {
    std::stable_sort(linear_.begin(), linear_.end(),
                     [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; });
  }
  const auto& old = target.linear().biases();
  Linear merged;
  merged.reserve(old.size() + linear_.size());
  auto a = old.begin();
  auto b = linear_.begin();
  while (a != old.end() || b != linear_.end()) {
    if (b == linear_.end() || (a != old.end() && a->idx < b->idx)) {
      merged.append_sorted(a->idx, a->bias);
      ++a;
      continue;
    }
    OneVarTerm t = *b++;
    if (a != old.end() && a->idx == t.idx) {
      t.bias = (a++)->bias + t.bias;
    }
    for (; b != linear_.end() && b->idx == t.idx; ++b) t.bias += b->bias;
    merged.append_sorted(t.idx, t.bias);
  }
  target.linear() = std::move(merged);
}

void TermBuffer::sort_pairs() {
  VarId top = 0;
  for (const Pair& p : quadratic_) top = std::max(top, p.hi);
  if (!counting_pays(quadratic_.size(), top)) {
    std::stable_sort(quadratic_.begin(), quadratic_.end(), [](const Pair& x, const Pair& y) {
      return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
    });
    return;
  }
  // By row in one counting pass, then each row's few pairs by column
  // (stable insertion: a row holds short ascending runs, one per source).
  // The 48 is exercised by bench/core/transform/transform_bench.cpp
  // BM_ConstrainedToUnconstrainedRun; not tuned.
  auto scratch = std::make_unique_for_overwrite<Pair[]>(quadratic_.size());
  counting_pass(quadratic_.data(), quadratic_.size(), scratch.get(), counts_, top,
                [](const Pair& p) { return p.lo; });
  std::copy(scratch.get(), scratch.get() + quadratic_.size(), quadratic_.begin());
  for (std::size_t first = 0; first < quadratic_.size();) {
    std::size_t last = first + 1;
    while (last < quadratic_.size() && quadratic_[last].lo == quadratic_[first].lo) ++last;
    if (last - first > 48) {
      std::stable_sort(quadratic_.begin() + static_cast<std::ptrdiff_t>(first),
                       quadratic_.begin() + static_cast<std::ptrdiff_t>(last),
                       [](const Pair& x, const Pair& y) { return x.hi < y.hi; });
    } else {
      for (std::size_t i = first + 1; i < last; ++i) {
        const Pair p = quadratic_[i];
        std::size_t j = i;
        for (; j > first && quadratic_[j - 1].hi > p.hi; --j) quadratic_[j] = quadratic_[j - 1];
        quadratic_[j] = p;
      }
    }
    first = last;
  }
}

void TermBuffer::add_pairs_into(Expression& target) {
  // Row by row: the target's row and the new pairs of that row, merged by
  // column; each sum starts from the target's stored value.
  Quadratic merged;
  const std::vector<TwoVarTerm> none;
  const std::vector<TwoVarTerm>& old_rows = target.quadratic() ? target.quadratic()->adj() : none;
  auto r = old_rows.begin();
  auto b = quadratic_.cbegin();
  while (r != old_rows.end() || b != quadratic_.cend()) {
    const VarId lo = b == quadratic_.cend() || (r != old_rows.end() && r->idx < b->lo) ? r->idx : b->lo;
    const auto b_end = std::find_if(b, quadratic_.cend(), [&](const Pair& p) { return p.lo != lo; });
    const ColumnTerms* old_cols = nullptr;
    if (r != old_rows.end() && r->idx == lo) old_cols = &(r++)->neighborhood.terms;
    cols_.clear();
    merge_row(old_cols, b, b_end, cols_);
    b = b_end;
    if (!cols_.empty()) merged.append_sorted_row(lo, ColumnTerms(cols_.begin(), cols_.end()));
  }
  target.quadratic() = std::move(merged);
}

void TermBuffer::clear() {
  offsets_.clear();
  linear_.clear();
  quadratic_.clear();
  higher_.clear();
  by_row_ = false;
  row_pairs_ = 0;
}

}  // namespace ov::transform
