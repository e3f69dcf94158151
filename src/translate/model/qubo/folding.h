// The shared step of both exports: each term variable resolved to the
// position of the variable that carries it, with ~x standing for 1 - x.
#pragma once

#include <cstdint>
#include <vector>

#include "core/environment/environment.h"
#include "core/expression/expression.h"
#include "core/model/model.h"

namespace ov::qubo_detail {

// What both exports refuse before reading a term: an objective with
// higher-order parts, constraints, and maximisation, in that order.
inline Status check_exportable(const Model& model) {
  if (model.objective().has_higher_order()) return Error(ErrorKind::ModelNotQuadratic);
  if (!model.constraints().empty()) return Error(ErrorKind::ModelNotUnconstrained);
  if (model.sense() == Sense::Max) return Error(ErrorKind::ModelSenseNotMinimize);
  return ok_status();
}

// A term variable as a factor: `position` times `sign`, plus `constant`
// (0 for a plain variable; 1 with sign -1 for a folded inverse).
struct Factor {
  std::uint32_t position;
  double constant;
  double sign;
};

inline constexpr std::uint32_t kNoPosition = UINT32_MAX;

// Sinks for the expanded terms of one product c * f1 * f2.
template <class Offset, class Linear, class Pair>
void expand_pair(double c, const Factor& f1, const Factor& f2, Offset&& offset, Linear&& linear,
                 Pair&& pair) {
  if (f1.constant != 0.0 && f2.constant != 0.0) offset(c * f1.constant * f2.constant);
  if (f1.constant != 0.0) linear(f2.position, c * f1.constant * f2.sign);
  if (f2.constant != 0.0) linear(f1.position, c * f2.constant * f1.sign);
  pair(f1.position, f2.position, c * f1.sign * f2.sign);
}

template <class Offset, class Linear>
void expand_single(double c, const Factor& f, Offset&& offset, Linear&& linear) {
  if (f.constant != 0.0) offset(c * f.constant);
  linear(f.position, c * f.sign);
}

// Expands every non-zero linear and quadratic term of `e` through the sinks,
// in the order of the ordered term walk (linear by id, then quadratic row by
// row), read straight from the expression's parts. Higher-order terms are
// the caller's.
template <class FactorOf, class Offset, class Linear, class Pair>
void expand_terms(const Expression& e, FactorOf&& factor, Offset&& offset, Linear&& linear, Pair&& pair) {
  for (const OneVarTerm& t : e.linear().biases()) {
    if (!is_zero(t.bias)) expand_single(t.bias, factor(t.idx), offset, linear);
  }
  if (!e.quadratic()) return;
  for (const TwoVarTerm& row : e.quadratic()->adj()) {
    if (row.neighborhood.terms.empty()) continue;
    const Factor f1 = factor(row.idx);
    for (const OneVarTerm& col : row.neighborhood.terms) {
      if (!is_zero(col.bias)) expand_pair(col.bias, f1, factor(col.idx), offset, linear, pair);
    }
  }
}

}  // namespace ov::qubo_detail
