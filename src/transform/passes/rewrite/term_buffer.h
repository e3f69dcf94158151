// Terms collected from many small expressions and summed into one expression
// in a single pass. Adding small expressions one by one into a large one
// merges the large one's sorted parts every time; passes that produce a
// term stream per variable or per constraint collect it here instead. The
// sums are the ones that adding each term in its arrival order would give:
// every coefficient is folded in arrival order, starting from the target's
// stored value.
#pragma once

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
  // Every non-zero item of `e` times `factor`, in storage order.
  void add_expression(const Expression& e, double factor = 1.0);

  // Room for this many more linear and quadratic terms.
  void reserve(std::size_t linear, std::size_t pairs) {
    linear_.reserve(linear_.size() + linear);
    quadratic_.reserve(quadratic_.size() + pairs);
  }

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
};

}  // namespace ov::transform
