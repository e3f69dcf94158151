// Evaluation of an expression: one pass over the terms in storage order,
// accumulating from the offset. The order of the additions is part of the
// result (floating-point sums depend on it), so it never changes: linear
// terms by id, then quadratic rows and columns, then higher-order entries in
// map order, and so is the order of each operation's operands where two
// NaNs meet (nan_order.h).
#include "core/expression/expression.h"
#include "core/ops/nan_order.h"
#include "core/ops/utils.h"

namespace ov {
namespace {

inline double slot(std::span<const double> values, VarId id) {
  if (id >= values.size()) [[unlikely]] fail_index(values.size(), id);
  return values[id];
}

}  // namespace

Result<double> Expression::evaluate_values(std::span<const double> values) const {
  double acc = offset_;
  const auto& lin = linear_.biases();
  if (!lin.empty() && lin.back().idx < values.size()) {
    // Ids ascend: the last one in range puts every one in range.
    for (const auto& t : lin) acc = nan_order::add(nan_order::mul(t.bias, values[t.idx]), acc);
  } else {
    for (const auto& t : lin) acc = nan_order::add(nan_order::mul(t.bias, slot(values, t.idx)), acc);
  }
  if (quadratic_) {
    for (const auto& row : quadratic_->adj()) {
      if (row.neighborhood.terms.empty()) continue;
      // The row id is tested before any column of the row.
      const double xr = slot(values, row.idx);
      for (const auto& col : row.neighborhood.terms) {
        acc = nan_order::add(nan_order::mul(nan_order::mul(xr, slot(values, col.idx)), col.bias), acc);
      }
    }
  }
  if (higher_order_) {
    std::vector<VarId> ids;
    for (const auto& e : *higher_order_) {
      higher_order::key_to_indices_into(e.key, ids);
      double p = e.value;
      for (VarId id : ids) p = nan_order::mul(p, slot(values, id));
      acc = nan_order::add(p, acc);
    }
  }
  return acc;
}

Result<double> Expression::evaluate_sample(const SampleSource& sample) const {
  std::vector<double> values;
  values.reserve(env_.num_variables());
  {
    auto env = env_.read();
    OV_CHECK(utils::fill_values_from_sample(*env, sample, values));
    // A removed variable has no value in any sample; its slot would read 0.0.
    OV_CHECK(check_variables_exist_in(*env));
  }
  return evaluate_values(values);
}

}  // namespace ov
