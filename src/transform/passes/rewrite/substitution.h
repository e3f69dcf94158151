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
