#include "transform/passes/rewrite/term_buffer.h"

#include <algorithm>

namespace ov::transform {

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
    std::stable_sort(linear_.begin(), linear_.end(),
                     [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; });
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
    std::stable_sort(quadratic_.begin(), quadratic_.end(), [](const Pair& x, const Pair& y) {
      return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
    });
    Quadratic merged;
    auto b = quadratic_.begin();
    auto flush_new = [&](VarId row_below, VarId col_below, bool bounded) {
      // New pairs before (row_below, col_below), or all of them when unbounded.
      while (b != quadratic_.end() &&
             (!bounded || b->lo < row_below || (b->lo == row_below && b->hi < col_below))) {
        Pair p = *b++;
        double sum = 0.0 + p.bias;
        for (; b != quadratic_.end() && b->lo == p.lo && b->hi == p.hi; ++b) sum += b->bias;
        merged.entry(p.lo, p.hi) = sum;
      }
    };
    if (target.quadratic()) {
      for (const auto& row : target.quadratic()->adj()) {
        for (const auto& col : row.neighborhood.terms) {
          flush_new(row.idx, col.idx, true);
          double sum = col.bias;
          for (; b != quadratic_.end() && b->lo == row.idx && b->hi == col.idx; ++b) sum += b->bias;
          merged.entry(row.idx, col.idx) = sum;
        }
      }
    }
    flush_new(0, 0, false);
    target.quadratic() = std::move(merged);
  }

  if (!higher_.empty()) {
    HigherOrder& part = target.higher_order_part();
    for (const Higher& h : higher_) part.entry(h.ids) += h.bias;
  }

  offsets_.clear();
  linear_.clear();
  quadratic_.clear();
  higher_.clear();
}

}  // namespace ov::transform
