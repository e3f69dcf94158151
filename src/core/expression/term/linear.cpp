#include "core/expression/term/linear.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/util/format.h"

namespace ov {
namespace {

bool by_id(const OneVarTerm& t, VarId id) { return t.idx < id; }

// Parts and pending lists with no more terms than this are added term by
// term. Exercised by bench/python/scaling_bench.py (e += x, ids descending); not tuned.
constexpr std::size_t kFewTerms = 8;

// Parts shorter than this take an out-of-order term by insertion at once:
// shifting a few entries costs less than a pending list and its fold
// (BM_AddTermShortParts in bench/core/expression_bench.cpp).
constexpr std::size_t kInsertBelow = 32;

// Pending lists at least this long are sorted by id digits rather than by
// comparisons: below it, clearing the digit counts costs more than the
// comparisons it saves (scaling_bench, quicksum with ids shuffled).
constexpr std::size_t kRadixFrom = 2048;
constexpr unsigned kDigitBits = 11;

// Sorts the terms by id, terms of one id kept in arrival order, as
// `std::stable_sort` would: by digits, least significant first, each pass a
// stable scatter. Linear in their number where a comparison sort grows with
// its logarithm too, and it scans memory instead of jumping about.
[[gnu::noinline]] void radix_sort_by_id(std::vector<OneVarTerm>& p) {
  VarId top = 0;
  for (const OneVarTerm& t : p) top = std::max(top, t.idx);
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  std::vector<OneVarTerm> scratch(p.size());
  std::vector<std::size_t> start(kDigits);
  // Digits above the largest id are zero in every term: no pass needed.
  for (unsigned shift = 0; shift < 32 && (top >> shift) != 0; shift += kDigitBits) {
    std::fill(start.begin(), start.end(), 0);
    for (const OneVarTerm& t : p) ++start[(t.idx >> shift) & (kDigits - 1)];
    std::size_t at = 0;
    for (std::size_t& s : start) at += std::exchange(s, at);
    for (const OneVarTerm& t : p) scratch[start[(t.idx >> shift) & (kDigits - 1)]++] = t;
    p.swap(scratch);
  }
}

// Adds the bias to the id's entry, inserting the entry when missing.
void insert_or_add(TermVector& terms, VarId id, double bias) {
  auto it = std::lower_bound(terms.begin(), terms.end(), id, by_id);
  if (it != terms.end() && it->idx == id) {
    it->bias += bias;
  } else {
    terms.insert(it, {id, bias});
  }
}

}  // namespace

void Linear::add_out_of_order(VarId id, double bias) {
  if (!pending_ && biases_.size() < kInsertBelow) {
    insert_or_add(biases_, id, bias);
    return;
  }
  // No search here, stored or not: a search of a long part misses the cache
  // on most of its steps, and the fold finds every id in one pass.
  if (!pending_) pending_.emplace();
  pending_->push_back({id, bias});
  // A fold costs about the part's length: waiting for as many terms keeps
  // each term's share of it constant, and the list no longer than the part.
  if (pending_->size() >= biases_.size()) fold_pending();
}

void Linear::fold_pending() const {
  std::vector<OneVarTerm> p = std::move(*pending_);
  pending_.reset();
  // A read between single additions folds a term or two: each goes in as it
  // would have at once, for the cost of a search (and a shift when new).
  if (p.size() <= kFewTerms) {
    for (const OneVarTerm& t : p) insert_or_add(biases_, t.idx, t.bias);
    return;
  }
  if (p.size() >= kRadixFrom) {
    radix_sort_by_id(p);
  } else {
    std::stable_sort(p.begin(), p.end(), [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; });
  }
  TermVector merged;
  merged.reserve(biases_.size() + p.size());
  auto a = biases_.begin();
  for (auto b = p.begin(); b != p.end();) {
    while (a != biases_.end() && a->idx < b->idx) merged.push_back(*a++);
    // The terms of one id add onto its stored bias, or onto the first of
    // them for a new id, as an insertion would have made the entry.
    OneVarTerm t = (a != biases_.end() && a->idx == b->idx) ? *a++ : *b++;
    for (; b != p.end() && b->idx == t.idx; ++b) t.bias += b->bias;
    merged.push_back(t);
  }
  merged.append(a, biases_.end());
  biases_ = std::move(merged);
}

void Linear::add_all(const Linear& other) {
  const auto& src = other.biases();
  if (src.empty()) return;
  // Ascending ids beyond our last one only append.
  if (!pending_ && (biases_.empty() || biases_.back().idx < src.front().idx)) {
    // Grow geometrically: an exact reserve per call would copy the whole
    // vector on every small append (one term at a time is the common case).
    const std::size_t needed = biases_.size() + src.size();
    if (needed > biases_.capacity()) biases_.reserve(std::max(needed, 2 * biases_.capacity()));
    for (const auto& t : src) {
      if (!is_zero(t.bias)) biases_.push_back(t);
    }
    return;
  }
  // A handful of terms go in by search; more are merged in one pass, which
  // bounds the cost by the two sizes. Either way each entry receives exactly
  // the one addition that `add_term` would make.
  if (src.size() <= kFewTerms) {
    for (const auto& t : src) add_term(t.idx, t.bias);
    return;
  }
  settle();
  TermVector merged;
  merged.reserve(biases_.size() + src.size());
  auto a = biases_.begin();
  auto b = src.begin();
  while (a != biases_.end() && b != src.end()) {
    if (a->idx < b->idx) {
      merged.push_back(*a++);
    } else if (b->idx < a->idx) {
      if (!is_zero(b->bias)) merged.push_back(*b);
      ++b;
    } else {
      OneVarTerm t = *a++;
      if (!is_zero(b->bias)) t.bias += b->bias;
      merged.push_back(t);
      ++b;
    }
  }
  merged.append(a, biases_.end());
  for (; b != src.end(); ++b) {
    if (!is_zero(b->bias)) merged.push_back(*b);
  }
  biases_ = std::move(merged);
}

const OneVarTerm* Linear::find(VarId id) const {
  const TermVector& terms = biases();
  auto it = std::lower_bound(terms.begin(), terms.end(), id, by_id);
  if (it != terms.end() && it->idx == id) return &*it;
  return nullptr;
}

void Linear::write_debug(std::string& out) const {
  out += "Linear { biases: ";
  ov::write_debug(out, biases());
  out += " }";
}

void write_debug_f64(std::string& out, double value) {
  std::size_t start = out.size();
  write_number(out, value);
  // Finite whole numbers show a fractional part, as debug texts of floats do.
  if (std::isfinite(value) && out.find('.', start) == std::string::npos) out += ".0";
}

void write_debug(std::string& out, const OneVarTerm& t) {
  out += "OneVarTerm { idx: ";
  out += std::to_string(t.idx);
  out += ", bias: ";
  write_debug_f64(out, t.bias);
  out += " }";
}

void write_debug(std::string& out, std::span<const OneVarTerm> terms) {
  out += '[';
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) out += ", ";
    write_debug(out, terms[i]);
  }
  out += ']';
}

}  // namespace ov
