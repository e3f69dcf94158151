// Terms collected from many small expressions and summed into one expression
// in a single pass. Adding small expressions one by one into a large one
// merges the large one's sorted parts every time; passes that produce a
// term stream per variable or per constraint collect it here instead. The
// sums are the ones that adding each term in its arrival order would give:
// every coefficient is folded in arrival order, starting from the target's
// stored value.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/expression/expression.h"

namespace ov::transform {

class TermBuffer {
 public:
  // One term: no ids for the constant, one for a linear term, two (ascending)
  // for a quadratic one, more (ascending, repeats kept) for a higher-order one.
  // A bias of exactly 0.0 is skipped, as the expression arithmetic skips it.
  void add(std::span<const VarId> ids, double bias);
  // `add` of one linear term, inlined.
  void add_linear(VarId id, double bias) {
    if (!is_zero(bias)) linear_.push_back({id, bias});
  }
  // `add` of the pair {u, v}, inlined for the per-row slots.
  void add_pair(VarId u, VarId v, double bias) {
    if (by_row_ && !is_zero(bias)) {
      const VarId lo = u < v ? u : v;
      if (lo >= row_fill_.size() || row_fill_[lo] == row_start_[lo + 1]) [[unlikely]] {
        overflow_row();
      }
      row_terms_[row_fill_[lo]++] = {u < v ? v : u, bias};
      ++row_pairs_;
      return;
    }
    const VarId ids[2] = {u, v};
    add(ids, bias);
  }
  // Every non-zero item of `e` times `factor`, in storage order.
  void add_expression(const Expression& e, double factor = 1.0);

  // Room for this many more linear and quadratic terms.
  void reserve(std::size_t linear, std::size_t pairs) {
    linear_.reserve(linear_.size() + linear);
    quadratic_.reserve(quadratic_.size() + pairs);
  }

  // From here to the next `add_into`, pairs go straight into per-row
  // slots: `room[lo]` is at least the number of pairs whose smaller id is lo
  // still to come (a pair beyond it, or beyond the table, is a broken
  // invariant). The rows are then ordered one by one, which costs linear work
  // in the pairs instead of a pass over all of them per sorting step. No pair
  // may be waiting when this is called.
  void reserve_rows(std::span<const std::size_t> room);

  bool empty() const;
  // Drops the collected terms, keeping the room they took.
  void clear();

  // Adds the collected terms into `target` and empties the buffer. Terms of
  // `target` keep their stored values (zero ones included) and the sums start
  // from them; a quadratic row that holds no entry is not kept.
  void add_into(Expression& target);

 private:
  struct Pair {
    VarId lo;
    VarId hi;
    double bias;
  };
  struct Higher {
    std::vector<VarId> ids;
    double bias;
  };

  std::vector<double> offsets_;
  std::vector<OneVarTerm> linear_;
  std::vector<Pair> quadratic_;
  std::vector<Higher> higher_;
  // The counting table the sorts reuse from one `add_into` to the next.
  std::vector<std::size_t> counts_;

  // The per-row slots of `reserve_rows`: row lo holds its pairs as (larger
  // id, bias) in row_terms_[row_start_[lo], row_fill_[lo]), in arrival order.
  bool by_row_ = false;
  std::size_t row_pairs_ = 0;
  std::vector<std::size_t> row_start_;
  std::vector<std::size_t> row_fill_;
  std::unique_ptr<OneVarTerm[]> row_terms_;
  std::size_t row_capacity_ = 0;
  // Scratch of the per-row sorts and merges.
  std::vector<OneVarTerm> row_scratch_;
  std::vector<std::size_t> run_bounds_;
  std::vector<OneVarTerm> cols_;

  // The phases of `add_into`.
  void add_offsets_into(Expression& target) const;
  void add_linear_into(Expression& target);
  // Orders the collected pairs by row, then by column, equal pairs kept in
  // arrival order.
  void sort_pairs();
  void add_pairs_into(Expression& target);
  void add_rows_into(Expression& target);
  [[noreturn]] static void overflow_row();
};

}  // namespace ov::transform
