#include "transform/passes/rewrite/term_buffer.h"

#include <algorithm>
#include <memory>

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
bool counting_pays(std::size_t size, VarId top) { return size >= 64 && size >= top / 8; }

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

bool TermBuffer::empty() const {
  return offsets_.empty() && linear_.empty() && quadratic_.empty() && higher_.empty();
}

void TermBuffer::add_into(Expression& target) {
  double offset = target.offset();
  for (double c : offsets_) offset += c;
  target.set_offset(offset);

  if (!linear_.empty()) {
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

  if (!quadratic_.empty()) {
    VarId top = 0;
    for (const Pair& p : quadratic_) top = std::max(top, p.hi);
    if (counting_pays(quadratic_.size(), top)) {
      // By row in one counting pass, then each row's few pairs by column
      // (stable insertion: a row holds short ascending runs, one per source).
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
    } else {
      std::stable_sort(quadratic_.begin(), quadratic_.end(), [](const Pair& x, const Pair& y) {
        return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
      });
    }
    // Row by row: the target's row and the new pairs of that row, merged by
    // column; each sum starts from the target's stored value.
    Quadratic merged;
    const std::vector<TwoVarTerm> none;
    const std::vector<TwoVarTerm>& old_rows = target.quadratic() ? target.quadratic()->adj() : none;
    auto r = old_rows.begin();
    auto b = quadratic_.begin();
    std::vector<OneVarTerm> cols;
    while (r != old_rows.end() || b != quadratic_.end()) {
      const VarId lo = b == quadratic_.end() || (r != old_rows.end() && r->idx < b->lo) ? r->idx : b->lo;
      const auto b_end = std::find_if(b, quadratic_.end(), [&](const Pair& p) { return p.lo != lo; });
      const std::vector<OneVarTerm>* old_cols = nullptr;
      if (r != old_rows.end() && r->idx == lo) old_cols = &(r++)->neighborhood.terms;
      cols.clear();
      cols.reserve((old_cols ? old_cols->size() : 0) + static_cast<std::size_t>(b_end - b));
      auto a = old_cols ? old_cols->begin() : std::vector<OneVarTerm>::const_iterator();
      const auto a_end = old_cols ? old_cols->end() : a;
      while (a != a_end || b != b_end) {
        if (b == b_end || (a != a_end && a->idx < b->hi)) {
          cols.push_back(*a++);
          continue;
        }
        OneVarTerm t{b->hi, 0.0 + b->bias};
        if (a != a_end && a->idx == t.idx) t.bias = (a++)->bias + b->bias;
        for (++b; b != b_end && b->hi == t.idx; ++b) t.bias += b->bias;
        cols.push_back(t);
      }
      if (!cols.empty()) merged.append_sorted_row(lo, std::vector<OneVarTerm>(cols.begin(), cols.end()));
    }
    target.quadratic() = std::move(merged);
  }

  if (!higher_.empty()) {
    HigherOrder& part = target.higher_order_part();
    for (const Higher& h : higher_) part.entry(h.ids) += h.bias;
  }

  clear();
}

void TermBuffer::clear() {
  offsets_.clear();
  linear_.clear();
  quadratic_.clear();
  higher_.clear();
}

}  // namespace ov::transform
