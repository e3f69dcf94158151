// The term listing of expressions: `PyExpressionIterator` over a snapshot of
// the non-zero terms, and the term views `PyConstant`, `PyLinear`,
// `PyQuadratic` and `PyHigherOrder` it hands out. None can be called from
// Python; their objects come from `items` only.
#pragma once

#include <utility>
#include <vector>

#include "core/expression/expression.h"
#include "python/binding/args.h"

namespace ov::py {

struct ExpressionItems {
  std::vector<ExpressionItem> items;
  std::size_t next = 0;
};

struct PyExpressionIterator {
  using Value = ExpressionItems;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PyConstant {
  using Value = NoValue;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PyLinear {
  using Value = Variable;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PyQuadratic {
  using Value = std::pair<Variable, Variable>;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PyHigherOrder {
  using Value = std::vector<Variable>;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

}  // namespace ov::py
