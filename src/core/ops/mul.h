// Products of variables, simplified by their types: a binary or inverted
// binary times itself is itself, a spin times itself is 1, integers and reals
// keep their powers, and a binary times its inverse partner is 0. Every
// multiplication of expressions forms each single product term here.
//
// The `_in` forms read records from an environment whose read lock the caller
// holds, so a whole product of expressions takes the lock once; the others
// take it for one term. An id the environment no longer holds is an internal
// failure (the record lookup's).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/environment/variable.h"
#include "core/expression/term/product_term.h"

namespace ov::mul {

// x times the variable y of x's environment, with a coefficient.
ProductTerm variable_product(const Variable& x, VarId y, double coefficient);
ProductTerm variable_product_in(const Environment& env, VarId x, VarId y, double coefficient);

// The factors times x; the bias passes through unchanged.
ProductTerm multiply_key(const Variable& x, std::vector<VarId> factors, double bias);
ProductTerm multiply_key_in(const Environment& env, VarId x, std::vector<VarId> factors, double bias);

// The factor list with types applied, in first-appearance order; none when a
// factor meets its inverse partner (the product is zero).
std::optional<std::vector<VarId>> simplify_product(std::span<const VarId> factors, const Environment& env);

// x times a run of variables y: caches x's partner across the run.
class VariableProducts {
 public:
  VariableProducts(const Environment& env, VarId x) : env_(env), x_(x) {}
  ProductTerm operator()(VarId y, double coefficient);

 private:
  const Environment& env_;
  VarId x_;
  bool partner_known_ = false;
  std::optional<VarId> partner_;
};

}  // namespace ov::mul
