// The linear part of an expression: one (id, bias) entry per variable in a
// vector kept strictly ascending by id. Lookups are binary searches; a term
// that arrives after every stored id is appended, so building a part in
// ascending id order costs amortised O(1) per term. An entry whose bias sums
// to 0.0 stays; only an added bias of exactly 0.0 is skipped.
//
// A term for an id that is not beyond the last one would be searched for and
// perhaps inserted in the middle, shifting the tail: one at a time,
// descending or shuffled ids would cost the square of their number. Once the
// part is past a few entries such a term waits in a pending list, in arrival
// order, and the list is folded in by one stable sort and one merge when the
// part is next read (or when the list grows as long as the part). The fold
// adds the terms of one id in the order they arrived, starting from the
// stored bias or, for a new id, from its first term: the same additions, in
// the same order, as inserting each term at once, so every bias is the same
// to the bit. Reads are const and fold the list in place; every call into the
// library holds the interpreter lock, so no two reads of one part overlap.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/expression/term/term_vector.h"
#include "core/util/optional_box.h"

namespace ov {

// 0.0 and -0.0 are zero; NaN never is.
inline bool is_zero(double b) { return b == 0.0; }

class Linear {
 public:
  const TermVector& biases() const {
    settle();
    return biases_;
  }
  std::size_t size() const { return biases().size(); }
  // Every pending term has a non-zero bias, so it makes an entry.
  bool empty() const { return biases_.empty() && !pending_; }
  void reserve(std::size_t n) { biases_.reserve(n); }

  // Adds `bias` to the id's entry, creating it when missing; an added 0.0
  // changes nothing.
  void add_term(VarId id, double bias) {
    if (is_zero(bias)) return;
    if (!pending_ && (biases_.empty() || biases_.back().idx < id)) [[likely]] {
      biases_.push_back({id, bias});
      return;
    }
    add_out_of_order(id, bias);
  }
  // Appends an entry whose id is above every stored one.
  void append_sorted(VarId id, double bias) {
    settle();
    assert(biases_.empty() || biases_.back().idx < id);
    biases_.push_back({id, bias});
  }
  // Takes `terms`, strictly ascending by id, as the whole part, and leaves
  // `terms` empty: a long part built elsewhere is handed over, not copied.
  void adopt_sorted(TermVector& terms) {
    assert(std::is_sorted(terms.begin(), terms.end(),
                          [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx <= b.idx; }));
    pending_.reset();
    biases_ = std::move(terms);  // a moved-from term vector is empty
  }
  // The entries to rewrite in place; the caller leaves them strictly
  // ascending by id again.
  std::span<OneVarTerm> entries_to_rewrite() {
    settle();
    return {biases_.data(), biases_.size()};
  }
  // `add_term` for each entry of `other` in its order, done as one merge.
  void add_all(const Linear& other);

  const OneVarTerm* find(VarId id) const;
  double get(VarId id) const {
    const OneVarTerm* t = find(id);
    return t ? t->bias : 0.0;
  }

  // Every bias times c; no entry is removed.
  void multiply_biases(double c) {
    settle();
    for (auto& t : biases_) t.bias *= c;
  }
  // Flips the sign bit of every bias.
  void negate() {
    settle();
    for (auto& t : biases_) t.bias = -t.bias;
  }
  void clear() {
    biases_.clear();
    pending_.reset();
  }

  void write_debug(std::string& out) const;

 private:
  // Folds the pending terms in, if any.
  void settle() const {
    if (pending_) [[unlikely]] fold_pending();
  }
  void add_out_of_order(VarId id, double bias);
  void fold_pending() const;

  mutable TermVector biases_;
  // Terms not yet in `biases_`, in arrival order; absent when there are
  // none, so the append path tests one pointer.
  mutable OptionalBox<std::vector<OneVarTerm>> pending_;
};

// Debug forms shared by the term types.
void write_debug_f64(std::string& out, double value);
void write_debug(std::string& out, const OneVarTerm& t);
void write_debug(std::string& out, std::span<const OneVarTerm> terms);

}  // namespace ov
