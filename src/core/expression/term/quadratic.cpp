#include "core/expression/term/quadratic.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "error/internal_failure.h"

namespace ov {
namespace {

const OneVarTerm kZeroEntry{0, 0.0};

bool row_before(const TwoVarTerm& r, VarId id) { return r.idx < id; }
bool col_before(const OneVarTerm& t, VarId id) { return t.idx < id; }

// Parts with fewer rows, and rows with fewer columns, take an out-of-order
// term by insertion at once (BM_QuadraticRandomPairs in
// bench/core/expression_bench.cpp).
constexpr std::size_t kInsertBelow = 32;

// Parts with no more terms than this are added term by term. Exercised by
// bench/python/scaling_bench.py (quicksum, random quadratic pairs); not tuned.
constexpr std::size_t kFewTerms = 8;

double& column(ColumnTerms& cols, VarId hi) {
  if (cols.empty() || cols.back().idx < hi) [[likely]] {
    cols.push_back({hi, 0.0});
    return cols.back().bias;
  }
  auto it = std::lower_bound(cols.begin(), cols.end(), hi, col_before);
  if (it == cols.end() || it->idx != hi) it = cols.insert(it, {hi, 0.0});
  return it->bias;
}

// The row's columns; a missing row is inserted empty at its place.
ColumnTerms& row_of(std::vector<TwoVarTerm>& adj, VarId lo) {
  if (adj.empty() || adj.back().idx < lo) {
    adj.push_back({lo, {}});
    return adj.back().neighborhood.terms;
  }
  if (adj.back().idx == lo) return adj.back().neighborhood.terms;
  auto it = std::lower_bound(adj.begin(), adj.end(), lo, row_before);
  if (it == adj.end() || it->idx != lo) it = adj.insert(it, {lo, {}});
  return it->neighborhood.terms;
}

}  // namespace

bool TwoVarTerm::sums_to_zero() const {
  double sum = -0.0;
  for (const auto& t : neighborhood.terms) sum += t.bias;
  return sum == 0.0;
}

bool Quadratic::has_terms() const {
  if (pending_) return true;  // every pending term makes a column
  for (const auto& r : adj_) {
    if (!r.neighborhood.terms.empty()) return true;
  }
  return false;
}

double& Quadratic::entry(VarId u, VarId v) {
  settle();
  VarId lo = std::min(u, v);
  VarId hi = std::max(u, v);
  return column(row_of(adj_, lo), hi);
}

void Quadratic::add_term(VarId u, VarId v, double bias) {
  if (is_zero(bias)) return;
  const VarId lo = std::min(u, v);
  const VarId hi = std::max(u, v);
  if (!pending_) {
    // A new entry is 0.0 plus the bias, as `entry(u, v) += bias` makes it.
    if (adj_.empty() || adj_.back().idx < lo) {
      adj_.push_back({lo, {{{hi, 0.0 + bias}}}});
      return;
    }
    ColumnTerms& last = adj_.back().neighborhood.terms;
    if (adj_.back().idx == lo && (last.empty() || last.back().idx < hi)) {
      last.push_back({hi, 0.0 + bias});
      return;
    }
    if (adj_.size() < kInsertBelow) {
      auto r = std::lower_bound(adj_.begin(), adj_.end(), lo, row_before);
      if (r == adj_.end() || r->idx != lo || r->neighborhood.terms.size() < kInsertBelow) {
        column(row_of(adj_, lo), hi) += bias;
        return;
      }
    }
  }
  // As in the linear part, no search of a long part here: the fold finds
  // every pair in one pass.
  if (!pending_) pending_.emplace();
  pending_->push_back({lo, hi, bias});
  if (pending_->size() >= std::max(fold_after_, kInsertBelow)) fold_pending();
}

void Quadratic::fold_pending() const {
  std::vector<PendingPair> p = std::move(*pending_);
  pending_.reset();
  // A read between single additions folds a term or two: each goes in as it
  // would have at once.
  if (p.size() <= kFewTerms) {
    for (const PendingPair& t : p) column(row_of(adj_, t.lo), t.hi) += t.bias;
    return;
  }
  std::stable_sort(p.begin(), p.end(), [](const PendingPair& a, const PendingPair& b) {
    return a.lo < b.lo || (a.lo == b.lo && a.hi < b.hi);
  });
  std::size_t new_rows = 0;
  for (std::size_t i = 0; i < p.size(); ++i) new_rows += i == 0 || p[i].lo != p[i - 1].lo;
  std::vector<TwoVarTerm> rows;
  rows.reserve(adj_.size() + new_rows);
  std::size_t size = 0;
  auto keep = [&](TwoVarTerm& row) {
    size += 1 + row.neighborhood.terms.size();
    rows.push_back(std::move(row));
  };
  auto r = adj_.begin();
  for (auto b = p.begin(); b != p.end();) {
    const VarId lo = b->lo;
    for (; r != adj_.end() && r->idx < lo; ++r) keep(*r);
    ColumnTerms cols;
    if (r != adj_.end() && r->idx == lo) cols = std::move((r++)->neighborhood.terms);
    const auto run_end = std::find_if(b, p.end(), [lo](const PendingPair& t) { return t.lo != lo; });
    TwoVarTerm row{lo, {}};
    ColumnTerms& merged = row.neighborhood.terms;
    merged.reserve(cols.size() + static_cast<std::size_t>(run_end - b));
    auto a = cols.begin();
    while (b != run_end) {
      while (a != cols.end() && a->idx < b->hi) merged.push_back(*a++);
      // The terms of one pair add onto its stored bias, or onto 0.0.
      OneVarTerm t{b->hi, 0.0};
      if (a != cols.end() && a->idx == b->hi) t.bias = (a++)->bias;
      for (; b != run_end && b->hi == t.idx; ++b) t.bias += b->bias;
      merged.push_back(t);
    }
    merged.insert(merged.end(), a, cols.end());
    keep(row);
  }
  for (; r != adj_.end(); ++r) keep(*r);
  adj_ = std::move(rows);
  fold_after_ = size;
}

const OneVarTerm& Quadratic::get(VarId u, VarId v) const {
  settle();
  VarId lo = std::min(u, v);
  VarId hi = std::max(u, v);
  auto r = std::lower_bound(adj_.begin(), adj_.end(), lo, row_before);
  if (r == adj_.end() || r->idx != lo) return kZeroEntry;
  const auto& cols = r->neighborhood.terms;
  auto c = std::lower_bound(cols.begin(), cols.end(), hi, col_before);
  if (c == cols.end() || c->idx != hi) return kZeroEntry;
  return *c;
}

void Quadratic::add_sorted_row_terms(VarId lo, std::span<const OneVarTerm> cols) {
  if (cols.empty()) return;
  // The merge below would store a column below its row, out of order, or
  // with a 0.0 that adding would have skipped: a caller's broken promise.
  VarId last = lo;
  for (const OneVarTerm& t : cols) {
    if (t.idx < last || is_zero(t.bias)) fail("quadratic row terms not ascending from their row, or a 0.0 bias");
    last = t.idx;
  }
  settle();
  ColumnTerms& dst = row_of(adj_, lo);
  auto b = cols.begin();
  if (dst.empty() || dst.back().idx < b->idx) {
    while (b != cols.end()) {
      OneVarTerm t{b->idx, 0.0 + b->bias};
      for (++b; b != cols.end() && b->idx == t.idx; ++b) t.bias += b->bias;
      dst.push_back(t);
    }
    return;
  }
  ColumnTerms merged;
  merged.reserve(dst.size() + cols.size());
  auto a = dst.begin();
  while (b != cols.end()) {
    while (a != dst.end() && a->idx < b->idx) merged.push_back(*a++);
    OneVarTerm t{b->idx, 0.0};
    if (a != dst.end() && a->idx == b->idx) t.bias = (a++)->bias;
    for (; b != cols.end() && b->idx == t.idx; ++b) t.bias += b->bias;
    merged.push_back(t);
  }
  merged.insert(merged.end(), a, dst.end());
  dst = std::move(merged);
}

void Quadratic::append_sorted_row(VarId lo, ColumnTerms cols) {
  settle();
  assert(adj_.empty() || adj_.back().idx < lo);
  assert(std::is_sorted(cols.begin(), cols.end(), [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; }));
  adj_.push_back({lo, {std::move(cols)}});
}

void Quadratic::add_all(const Quadratic& other) {
  const std::vector<TwoVarTerm>& src_rows = other.adj();
  // A few terms go in one by one: out of order, they wait in the pending
  // list rather than each shifting the rows.
  std::size_t count = 0;
  for (auto it = src_rows.begin(); it != src_rows.end() && count <= kFewTerms; ++it) {
    count += it->neighborhood.terms.size();
  }
  if (count <= kFewTerms) {
    for (const auto& src : src_rows) {
      for (const auto& t : src.neighborhood.terms) add_term(src.idx, t.idx, t.bias);
    }
    return;
  }
  settle();
  for (const auto& src : src_rows) {
    const auto& cols = src.neighborhood.terms;
    auto first = std::find_if(cols.begin(), cols.end(), [](const OneVarTerm& t) { return !is_zero(t.bias); });
    if (first == cols.end()) continue;  // nothing to add: no row is created
    ColumnTerms& dst = row_of(adj_, src.idx);
    if (dst.empty() || dst.back().idx < first->idx) {
      for (auto it = first; it != cols.end(); ++it) {
        if (!is_zero(it->bias)) dst.push_back({it->idx, 0.0 + it->bias});
      }
      continue;
    }
    // Same effect as one entry update per column (a new entry is 0.0 plus the
    // bias), in a single merge.
    ColumnTerms merged;
    merged.reserve(dst.size() + static_cast<std::size_t>(cols.end() - first));
    auto a = dst.begin();
    for (auto b = first; b != cols.end(); ++b) {
      if (is_zero(b->bias)) continue;
      while (a != dst.end() && a->idx < b->idx) merged.push_back(*a++);
      if (a != dst.end() && a->idx == b->idx) {
        merged.push_back({a->idx, a->bias + b->bias});
        ++a;
      } else {
        merged.push_back({b->idx, 0.0 + b->bias});
      }
    }
    merged.insert(merged.end(), a, dst.end());
    dst = std::move(merged);
  }
}

void Quadratic::scale(double c) {
  if (is_zero(c)) {
    adj_.clear();
    adj_.shrink_to_fit();
    pending_.reset();
    fold_after_ = 0;
    return;
  }
  settle();
  for (auto& r : adj_) {
    for (auto& t : r.neighborhood.terms) t.bias *= c;
  }
}

void Quadratic::negate() {
  settle();
  for (auto& r : adj_) {
    for (auto& t : r.neighborhood.terms) t.bias = -t.bias;
  }
}

void Quadratic::write_debug(std::string& out) const {
  out += "Quadratic { adj: [";
  settle();
  for (std::size_t i = 0; i < adj_.size(); ++i) {
    if (i) out += ", ";
    out += "TwoVarTerm { idx: ";
    out += std::to_string(adj_[i].idx);
    out += ", neighborhood: Neighborhood(";
    ov::write_debug(out, adj_[i].neighborhood.terms);
    out += ") }";
  }
  out += "] }";
}

}  // namespace ov
