// The one walk over an expression's variable ids that the queries, the
// model's checks and the evaluation share, so that all of them meet the ids
// (and a removed variable) in the same order.
#pragma once

#include <algorithm>
#include <optional>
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

// Whether a flag per id below `span` costs no more to clear than a walk
// over the terms of `e` (each linear and higher-order term, each quadratic
// row) does: then the distinct ids are best marked in flags, otherwise
// gathered and sorted. Exercised by bench/core/serializer/message_bench.cpp
// BM_ModelEncode; not tuned.
inline bool id_flags_pay(const Expression& e, std::size_t span) {
  std::size_t work = e.linear().size() + (e.higher_order() ? e.higher_order()->size() : 0);
  if (e.quadratic()) work += e.quadratic()->num_rows();
  return span <= 64 * work + 4096;
}

// The highest id of the linear and higher-order terms, the quadratic part
// left out, none without such terms: the last linear id (they ascend), and
// every id of the higher-order terms.
inline std::optional<VarId> highest_linear_or_higher_id(const Expression& e) {
  std::optional<VarId> top;
  auto take = [&](VarId id) { top = top ? std::max(*top, id) : id; };
  if (!e.linear().empty()) take(e.linear().biases().back().idx);
  if (e.higher_order()) {
    std::vector<VarId> ids;
    for (const auto& entry : *e.higher_order()) {
      higher_order::key_to_indices_into(entry.key, ids);
      for (VarId id : ids) take(id);
    }
  }
  return top;
}

// The highest id of the terms, none without terms, found from the ends of
// their sorted lists (linear ids ascend; each quadratic row's columns ascend
// from the row) so that the terms themselves need not be read.
inline std::optional<VarId> highest_term_id(const Expression& e) {
  std::optional<VarId> top = highest_linear_or_higher_id(e);
  auto take = [&](VarId id) { top = top ? std::max(*top, id) : id; };
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) {
      if (!row.neighborhood.terms.empty()) take(row.neighborhood.terms.back().idx);
    }
  }
  return top;
}

}  // namespace ov
