// The order in which the translators read a model. Terms of an expression
// come as (ids, bias) items: linear entries by ascending id, quadratic
// entries by row id then column id (a square x*x names x twice), higher-order
// entries in the map's order with their ids ascending, and the offset (no
// ids) last; an item whose bias is 0.0 or -0.0 is never produced, NaN always
// is. The walk is lazy and allocates nothing but one id buffer for
// higher-order keys. The variable and type lists (objective first, then the
// constraints in order, each id once at its first appearance, inverted
// binaries left out) are the core's own lists, gathered here in one pass with
// flat marks by id, so that every translator names one place.
//
// The walked expression must stay unchanged until the walk ends; callers work
// on a model copied under its read lock, or hold that lock throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/expression/expression.h"
#include "core/model/model.h"

namespace ov::translate {

// One term: its variable ids (none for the offset) and its non-zero bias. The
// ids view points into the expression or into the walk's own buffer and is
// valid until the next call of `next`.
struct TermItem {
  std::span<const VarId> ids;
  double bias;
};

class ExpressionTerms {
 public:
  explicit ExpressionTerms(const Expression& e) : e_(&e) {}

  // The next item, or nothing once the walk has ended (and on every later call).
  std::optional<TermItem> next();

 private:
  enum class Stage : unsigned char { Linear, Quadratic, HigherOrder, Offset, Done };

  const Expression* e_;
  Stage stage_ = Stage::Linear;
  std::size_t row_ = 0;
  std::size_t col_ = 0;
  VarId pair_[2] = {0, 0};
  std::vector<VarId> key_ids_;
};

// Calls f(TermItem) for every item in walk order.
template <class F>
void for_each_term(const Expression& e, F&& f) {
  ExpressionTerms walk(e);
  while (auto item = walk.next()) f(*item);
}

// Distinct variables of the constraints' left-hand sides, in insertion order.
std::vector<VarId> constraint_variable_ids(const ConstraintCollection& constraints);
// Distinct variables of the objective, then of the constraints.
std::vector<VarId> model_variable_ids(const Model& model);
// Both lists of a model from one walk of its constraints.
struct ModelVariableLists {
  std::vector<VarId> constraints;  // `constraint_variable_ids` of its constraints
  std::vector<VarId> model;        // `model_variable_ids`
};
ModelVariableLists model_variable_lists(const Model& model);
// Distinct types of the model's variables in first-use order; never
// `InvertedBinary`.
std::vector<Vtype> model_vtypes(const Model& model);

}  // namespace ov::translate
