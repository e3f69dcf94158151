#include "core/expression/term/quadratic.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "error/internal_failure.h"

namespace ov {
namespace {

const OneVarTerm kZeroEntry{0, 0.0};

bool row_before(const TwoVarTerm& r, VarId id) { return r.idx < id; }
bool col_before(const OneVarTerm& t, VarId id) { return t.idx < id; }

double& column(std::vector<OneVarTerm>& cols, VarId hi) {
  if (cols.empty() || cols.back().idx < hi) [[likely]] {
    cols.push_back({hi, 0.0});
    return cols.back().bias;
  }
  auto it = std::lower_bound(cols.begin(), cols.end(), hi, col_before);
  if (it == cols.end() || it->idx != hi) it = cols.insert(it, {hi, 0.0});
  return it->bias;
}

}  // namespace

bool TwoVarTerm::sums_to_zero() const {
  double sum = -0.0;
  for (const auto& t : neighborhood.terms) sum += t.bias;
  return sum == 0.0;
}

bool Quadratic::has_terms() const {
  for (const auto& r : adj_) {
    if (!r.neighborhood.terms.empty()) return true;
  }
  return false;
}

std::vector<OneVarTerm>& Quadratic::row(VarId lo) {
  if (adj_.empty() || adj_.back().idx < lo) {
    adj_.push_back({lo, {}});
    return adj_.back().neighborhood.terms;
  }
  if (adj_.back().idx == lo) return adj_.back().neighborhood.terms;
  auto it = std::lower_bound(adj_.begin(), adj_.end(), lo, row_before);
  if (it == adj_.end() || it->idx != lo) it = adj_.insert(it, {lo, {}});
  return it->neighborhood.terms;
}

double& Quadratic::entry(VarId u, VarId v) {
  VarId lo = std::min(u, v);
  VarId hi = std::max(u, v);
  return column(row(lo), hi);
}

const OneVarTerm& Quadratic::get(VarId u, VarId v) const {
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
  std::vector<OneVarTerm>& dst = row(lo);
  auto b = cols.begin();
  if (dst.empty() || dst.back().idx < b->idx) {
    while (b != cols.end()) {
      OneVarTerm t{b->idx, 0.0 + b->bias};
      for (++b; b != cols.end() && b->idx == t.idx; ++b) t.bias += b->bias;
      dst.push_back(t);
    }
    return;
  }
  std::vector<OneVarTerm> merged;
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

void Quadratic::append_sorted_row(VarId lo, std::vector<OneVarTerm> cols) {
  assert(adj_.empty() || adj_.back().idx < lo);
  assert(std::is_sorted(cols.begin(), cols.end(), [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; }));
  adj_.push_back({lo, {std::move(cols)}});
}

void Quadratic::add_all(const Quadratic& other) {
  for (const auto& src : other.adj_) {
    const auto& cols = src.neighborhood.terms;
    auto first = std::find_if(cols.begin(), cols.end(), [](const OneVarTerm& t) { return !is_zero(t.bias); });
    if (first == cols.end()) continue;  // nothing to add: no row is created
    std::vector<OneVarTerm>& dst = row(src.idx);
    if (dst.empty() || dst.back().idx < first->idx) {
      for (auto it = first; it != cols.end(); ++it) {
        if (!is_zero(it->bias)) dst.push_back({it->idx, 0.0 + it->bias});
      }
      continue;
    }
    // Same effect as one entry update per column (a new entry is 0.0 plus the
    // bias), in a single merge.
    std::vector<OneVarTerm> merged;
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
    return;
  }
  for (auto& r : adj_) {
    for (auto& t : r.neighborhood.terms) t.bias *= c;
  }
}

void Quadratic::negate() {
  for (auto& r : adj_) {
    for (auto& t : r.neighborhood.terms) t.bias = -t.bias;
  }
}

void Quadratic::write_debug(std::string& out) const {
  out += "Quadratic { adj: [";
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
