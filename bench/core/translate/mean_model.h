// The model of the text-format benchmarks: n free variables (Mean, E_1 ..
// E_{n-1}) and n rows (zum: the sum of every E is 0; v_z: Mean + E_z = z),
// 3(n - 1) non-zeros, built by appending in id order.
#pragma once

#include <string>

#include "core/model/model.h"

namespace ov::bench {

inline Model mean_model(std::size_t n) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  const BoundsRequest free{Bound::unbounded(), Bound::unbounded()};
  {
    auto w = env.write();
    w->reserve(n);
    (void)w->add_variable("Mean", Vtype::Real, free).expect();
    for (std::size_t z = 1; z < n; ++z) (void)w->add_variable("E_" + std::to_string(z), Vtype::Real, free).expect();
  }
  Model model = Model::with_environment("mean", Sense::Min, env);
  ConstraintCollection rows;
  rows.reserve(n);
  Expression sum(env);
  sum.linear().reserve(n - 1);
  for (VarId z = 1; z < n; ++z) sum.linear().append_sorted(z, 1.0);
  (void)rows.add_constraint(Constraint::make(std::move(sum), Comparator::Eq, "zum", 0.0).expect()).expect();
  for (VarId z = 1; z < n; ++z) {
    Expression lhs(env);
    lhs.linear().append_sorted(0, 1.0);
    lhs.linear().append_sorted(z, 1.0);
    (void)rows
        .add_constraint(
            Constraint::make(std::move(lhs), Comparator::Eq, "v_" + std::to_string(z), static_cast<double>(z)).expect())
        .expect();
  }
  model.set_constraints(std::move(rows));
  return model;
}

}  // namespace ov::bench
