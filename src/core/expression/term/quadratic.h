// The quadratic part of an expression: rows sorted by the smaller id of each
// pair, each row a vector of (larger id, bias) columns sorted by id. The term
// of u and v lives once, in row min(u, v) under column max(u, v); a square
// u·u lives in row u, column u. Rows and columns are found by binary search,
// with an append fast path when pairs arrive in row-major order. A row may be
// empty; every reader skips it.
//
// As in the linear part, a term that does not append, once the part is past
// a few rows, waits in a pending list in arrival order instead of being
// searched for and inserted mid-vector; the next read folds the list in by
// one stable sort and one merge, adding the terms of one pair in arrival
// order onto the stored bias or onto 0.0, exactly as one insertion per term
// would.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/expression/term/linear.h"
#include "core/util/optional_box.h"

namespace ov {

// std::allocator's memory, except that an element made without a value (by
// `resize` or a sized constructor) is left uninitialised, as `new T` leaves
// it: for a row that a kernel writes whole as soon as it is made, which a
// value-initialising list would first fill with zeros (one more pass over
// memory the cache mostly does not hold).
template <class T>
struct ColumnAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = ColumnAllocator<U>;
  };
  ColumnAllocator() noexcept = default;
  template <class U>
  ColumnAllocator(const ColumnAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
};

// The list a quadratic row's columns are kept in.
using ColumnTerms = std::vector<OneVarTerm, ColumnAllocator<OneVarTerm>>;

// The columns of one quadratic row, strictly ascending by id.
struct Neighborhood {
  ColumnTerms terms;
  friend bool operator==(const Neighborhood&, const Neighborhood&) = default;
};

struct TwoVarTerm {
  VarId idx;
  Neighborhood neighborhood;

  // Whether the row's biases, summed from -0.0 in column order, equal 0.0:
  // true for an empty row, false when a NaN takes part.
  bool sums_to_zero() const;
  friend bool operator==(const TwoVarTerm&, const TwoVarTerm&) = default;
};

class Quadratic {
 public:
  const std::vector<TwoVarTerm>& adj() const {
    settle();
    return adj_;
  }
  std::size_t num_rows() const { return adj().size(); }
  // Whether some row holds a column.
  bool has_terms() const;

  // The pair's bias for update; a missing entry is created with 0.0.
  double& entry(VarId u, VarId v);
  // Adds `bias` to the pair's entry; an added 0.0 changes nothing.
  void add_term(VarId u, VarId v, double bias);
  // The pair's entry, or a shared entry with bias 0.0 that is never written.
  const OneVarTerm& get(VarId u, VarId v) const;

  // `entry(lo, t.idx) += t.bias` for each t in order, as one merge into row
  // lo. The columns are ascending (repeats allowed, summed in their order),
  // none below lo, and no bias is 0.0; a call that breaks this fails.
  void add_sorted_row_terms(VarId lo, std::span<const OneVarTerm> cols);
  // Appends row `lo` with its columns as they are (zero biases kept). The row
  // lies above every stored row and the columns ascend strictly.
  void append_sorted_row(VarId lo, ColumnTerms cols);
  // Room for `n` more rows, ahead of a batch of appends.
  void reserve_rows(std::size_t n) {
    settle();
    adj_.reserve(adj_.size() + n);
  }
  // Hands the rows over, leaving this part without rows.
  std::vector<TwoVarTerm> release_rows() {
    settle();
    std::vector<TwoVarTerm> rows = std::move(adj_);
    adj_.clear();
    return rows;
  }
  // `add_term` for each entry of `other` in storage order (zero biases
  // skipped), merged row by row.
  void add_all(const Quadratic& other);

  // Every bias times c; c == 0.0 drops every row (the part stays).
  void scale(double c);
  void negate();

  // Calls f(row, column, bias) for every entry in storage order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& row : adj()) {
      for (const auto& col : row.neighborhood.terms) f(row.idx, col.idx, col.bias);
    }
  }

  void write_debug(std::string& out) const;

 private:
  // One term waiting to be folded in: its pair ordered, its bias not 0.0.
  struct PendingPair {
    VarId lo;
    VarId hi;
    double bias;
  };

  void settle() const {
    if (pending_) [[unlikely]] fold_pending();
  }
  void fold_pending() const;

  mutable std::vector<TwoVarTerm> adj_;
  // Terms not yet in `adj_`, in arrival order; absent when there are none.
  mutable OptionalBox<std::vector<PendingPair>> pending_;
  // Rows plus columns as the last fold left them: a fold waits for this many
  // pending terms, so that each term's share of its cost stays constant.
  mutable std::size_t fold_after_ = 0;
};

}  // namespace ov
