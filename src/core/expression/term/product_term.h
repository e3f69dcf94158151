// One term of a product under construction: what a product of variables
// comes to once their types are applied. The ids of a quadratic term come in
// either order and those of a higher-order term in any order, repeats kept;
// the term storage orders them when the term is added to an expression.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/environment.h"

namespace ov {

struct ProductTerm {
  enum class Kind : std::uint8_t { Constant, Linear, Quadratic, HigherOrder };

  Kind kind = Kind::Constant;
  VarId u = 0;  // Linear, Quadratic
  VarId v = 0;  // Quadratic
  double bias = 0.0;
  std::vector<VarId> ids;  // HigherOrder

  static ProductTerm constant(double b) { return {Kind::Constant, 0, 0, b, {}}; }
  static ProductTerm linear(VarId i, double b) { return {Kind::Linear, i, 0, b, {}}; }
  static ProductTerm quadratic(VarId i, VarId j, double b) { return {Kind::Quadratic, i, j, b, {}}; }
  static ProductTerm higher_order(std::vector<VarId> ids, double b) {
    return {Kind::HigherOrder, 0, 0, b, std::move(ids)};
  }

  friend bool operator==(const ProductTerm&, const ProductTerm&) = default;
  std::string debug() const;
};

}  // namespace ov
