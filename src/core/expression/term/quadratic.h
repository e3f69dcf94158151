// The quadratic part of an expression: rows sorted by the smaller id of each
// pair, each row a vector of (larger id, bias) columns sorted by id. The term
// of u and v lives once, in row min(u, v) under column max(u, v); a square
// u·u lives in row u, column u. Rows and columns are found by binary search,
// with an append fast path when pairs arrive in row-major order. A row may be
// empty; every reader skips it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/expression/term/linear.h"

namespace ov {

// The columns of one quadratic row, strictly ascending by id.
struct Neighborhood {
  std::vector<OneVarTerm> terms;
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
  const std::vector<TwoVarTerm>& adj() const { return adj_; }
  std::size_t num_rows() const { return adj_.size(); }
  // Whether some row holds a column.
  bool has_terms() const;

  // The pair's bias for update; a missing entry is created with 0.0.
  double& entry(VarId u, VarId v);
  // Adds `bias` to the pair's entry; an added 0.0 changes nothing.
  void add_term(VarId u, VarId v, double bias) {
    if (!is_zero(bias)) entry(u, v) += bias;
  }
  // The pair's entry, or a shared entry with bias 0.0 that is never written.
  const OneVarTerm& get(VarId u, VarId v) const;

  // `entry(lo, t.idx) += t.bias` for each t in order, as one merge into row
  // lo. The columns are ascending (repeats allowed, summed in their order),
  // none below lo, and no bias is 0.0; a call that breaks this fails.
  void add_sorted_row_terms(VarId lo, std::span<const OneVarTerm> cols);
  // Appends row `lo` with its columns as they are (zero biases kept). The row
  // lies above every stored row and the columns ascend strictly.
  void append_sorted_row(VarId lo, std::vector<OneVarTerm> cols);
  // Hands the rows over, leaving this part without rows.
  std::vector<TwoVarTerm> release_rows() {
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
    for (const auto& row : adj_) {
      for (const auto& col : row.neighborhood.terms) f(row.idx, col.idx, col.bias);
    }
  }

  void write_debug(std::string& out) const;

 private:
  std::vector<OneVarTerm>& row(VarId lo);

  std::vector<TwoVarTerm> adj_;
};

}  // namespace ov
