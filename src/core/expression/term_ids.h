// The one walk over an expression's variable ids that the queries, the
// model's checks and the evaluation share, so that all of them meet the ids
// (and a removed variable) in the same order.
#pragma once

#include <vector>

#include "core/expression/expression.h"

namespace ov {

// Every id of the terms in storage order (linear, then each quadratic row's
// columns, then higher-order entries in map order), zero biases included,
// once per appearance: f(id).
template <class F>
void walk_term_ids(const Expression& e, F&& f) {
  for (const auto& t : e.linear().biases()) f(t.idx);
  if (e.quadratic()) {
    e.quadratic()->for_each([&](VarId u, VarId v, double) {
      f(u);
      f(v);
    });
  }
  if (e.higher_order()) {
    std::vector<VarId> ids;
    for (const auto& entry : *e.higher_order()) {
      higher_order::key_to_indices_into(entry.key, ids);
      for (VarId id : ids) f(id);
    }
  }
}

}  // namespace ov
