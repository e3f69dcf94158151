// The linear part of an expression: one (id, bias) entry per variable in a
// vector kept strictly ascending by id. Lookups are binary searches; a term
// that arrives after every stored id is appended, so building a part in
// ascending id order costs amortised O(1) per term. An entry whose bias sums
// to 0.0 stays; only an added bias of exactly 0.0 is skipped.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/expression/term/term_vector.h"

namespace ov {

// 0.0 and -0.0 are zero; NaN never is.
inline bool is_zero(double b) { return b == 0.0; }

class Linear {
 public:
  const TermVector& biases() const { return biases_; }
  std::size_t size() const { return biases_.size(); }
  bool empty() const { return biases_.empty(); }
  void reserve(std::size_t n) { biases_.reserve(n); }

  // Adds `bias` to the id's entry, inserting it at its sorted place; an added
  // 0.0 changes nothing.
  void add_term(VarId id, double bias) {
    if (is_zero(bias)) return;
    if (biases_.empty() || biases_.back().idx < id) [[likely]] {
      biases_.push_back({id, bias});
      return;
    }
    insert_or_add(id, bias);
  }
  // Appends an entry whose id is above every stored one.
  void append_sorted(VarId id, double bias) {
    assert(biases_.empty() || biases_.back().idx < id);
    biases_.push_back({id, bias});
  }
  // Takes `terms`, strictly ascending by id, as the whole part, and leaves
  // `terms` empty: a long part built elsewhere is handed over, not copied.
  void adopt_sorted(TermVector& terms) {
    assert(std::is_sorted(terms.begin(), terms.end(),
                          [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx <= b.idx; }));
    biases_ = std::move(terms);  // a moved-from term vector is empty
  }
  // The entries to rewrite in place; the caller leaves them strictly
  // ascending by id again.
  std::span<OneVarTerm> entries_to_rewrite() { return {biases_.data(), biases_.size()}; }
  // `add_term` for each entry of `other` in its order, done as one merge.
  void add_all(const Linear& other);

  const OneVarTerm* find(VarId id) const;
  double get(VarId id) const {
    const OneVarTerm* t = find(id);
    return t ? t->bias : 0.0;
  }

  // Every bias times c; no entry is removed.
  void multiply_biases(double c) {
    for (auto& t : biases_) t.bias *= c;
  }
  // Flips the sign bit of every bias.
  void negate() {
    for (auto& t : biases_) t.bias = -t.bias;
  }
  void clear() { biases_.clear(); }

  void write_debug(std::string& out) const;

 private:
  void insert_or_add(VarId id, double bias);

  TermVector biases_;
};

// Debug forms shared by the term types.
void write_debug_f64(std::string& out, double value);
void write_debug(std::string& out, const OneVarTerm& t);
void write_debug(std::string& out, std::span<const OneVarTerm> terms);

}  // namespace ov
