// Replacement of many variables of a model at once. Passes that swap every
// variable of some kind for new ones (integers by bits, spins by binaries)
// would rewrite the whole model once per variable through
// `Model::substitute`; a `Substitution` walks the objective and each
// constraint once and removes the replaced variables in one step. The
// result is the one that substituting the targets one after another gives
// when no replacement holds another target: products follow the vtype-aware
// rules, and each coefficient is summed in the walk's order. Replacements
// are over new variables: none of their variables is a target or the
// inverse partner of a variable of the model.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/model/model.h"
#include "transform/passes/rewrite/term_buffer.h"

namespace ov::transform {

class Substitution {
 public:
  explicit Substitution(SharedEnvironment env) : env_(std::move(env)) {}

  // `target` becomes `replacement` (an expression of the same environment
  // that holds no target). A target is given once.
  void add(VarId target, Expression replacement);
  bool empty() const { return targets_.empty(); }

  // Replaces the targets in the objective, then in every constraint's lhs,
  // then removes them from the environment. A failure (a factor that no
  // longer exists) stops at once, keeping what was already rewritten.
  Status apply(Model& model) const;

 private:
  // The expression with every target replaced, built afresh.
  // `squares` holds the square rule of each variable of the replacements.
  Result<Expression> rewrite(const Expression& e, TermBuffer& buffer, std::span<const std::uint8_t> squares) const;
  // What one rewrite works with (its buffer, the square rules, scratch).
  struct Walk;
  // The steps of a rewrite. Those every term passes are forced inline: a call
  // per term made the binary-spin pass some 8% slower (bench/core/transform
  // BM_ConstrainedToUnconstrainedRun).
  //
  // A term without targets as it stands, a lone target as its replacement,
  // a pair of affine factors multiplied out; false for any other term.
  [[gnu::always_inline]] inline bool add_without_product(Walk& walk, std::span<const VarId> ids, double bias) const;
  // bias times the product of the factors of u and of v, both affine.
  [[gnu::always_inline]] inline void add_pair_product(Walk& walk, VarId u, VarId v, double bias) const;
  // The factors of the replacement of `id`, or `id` alone when it is no target.
  [[gnu::always_inline]] inline void factors_into(VarId id, std::vector<OneVarTerm>& out) const;
  // The term multiplied out factor by factor with the vtype-aware rules; the
  // error of a factor that no longer exists.
  Status add_product(const SharedEnvironment& env, std::span<const VarId> ids, double bias,
                     TermBuffer& buffer) const;
  const Expression* replacement_of(VarId id) const {
    return id < slot_.size() && slot_[id] != 0 ? &replacements_[slot_[id] - 1] : nullptr;
  }

  SharedEnvironment env_;
  std::vector<VarId> targets_;
  std::vector<Expression> replacements_;
  // Position + 1 of a target's replacement, by id (0: not a target).
  std::vector<std::uint32_t> slot_;
};

}  // namespace ov::transform
