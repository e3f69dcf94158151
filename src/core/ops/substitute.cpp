// Substitution and separation. Both rebuild a new expression from the
// non-zero items of the input in storage order and never edit the input:
// terms without the target go straight into the result's parts, and only
// terms holding it pay for a copy of the replacement and a product.
#include "core/expression/expression.h"
#include "core/ops/checks.h"

#include <cmath>

namespace ov {

// Works on a new, empty expression `r` on this environment and leaves the input as it is. The
// target and the replacement must share this environment, and the target must exist, before any
// item is visited.
Result<Expression> Expression::substitute(const Variable& target, const Expression& replacement) const {
  OV_CHECK(check_same_environment(env_, target.env()));
  OV_CHECK(check_same_environment(env_, replacement.env_));
  OV_CHECK(target.ensure_exists());
  const VarId tid = target.id();
  const Expression& p = replacement;
  Expression r(env_);
  Status status = ok_status();

  // Handles one item, going by its number of factors. A constant adds its bias to the offset. A
  // term without the target keeps its bias in r's matching part. A term holding the target becomes
  // the replacement times its other factors, times the bias. Example: replacing x by y + 1 turns
  // 3·x·z into (y + 1)·z·3 = 3yz + 3z.
  auto step = [&](std::span<const VarId> ids, double bias) -> Status {
    switch (ids.size()) {
      case 0:
        r.offset_ += bias;
        return ok_status();
      case 1:
        if (ids[0] == tid) return r.add_assign_owned(p.mul_scalar(bias));
        r.linear_.add_term(ids[0], bias);
        return ok_status();
      case 2: {
        const VarId u = ids[0];
        const VarId v = ids[1];
        if (u != tid && v != tid) {
          r.quadratic_part().entry(u, v) += bias;
          return ok_status();
        }
        Expression prod = p.clone();
        // The target squared becomes p·p. A pair that holds the target once multiplies p by its
        // other variable.
        if (u == tid && v == tid) {
          OV_CHECK(prod.mul_assign(p));
        } else {
          OV_CHECK(prod.mul_assign_var(Variable(env_, u == tid ? v : u)));
        }
        // The bias is applied after the product, so it scales every term the product made.
        prod.mul_assign_scalar(bias);
        return r.add_assign_owned(std::move(prod));
      }
      default: {
        bool holds_target = false;
        for (VarId id : ids) holds_target |= id == tid;
        if (!holds_target) {
          r.higher_order_part().entry(ids) += bias;
          return ok_status();
        }
        // q starts as the constant bias and is multiplied by each factor in storage order, with p
        // standing in for the target.
        Expression q(env_, bias);
        for (VarId id : ids) {
          // A factor removed from the environment fails here as it does in a
          // pair term: as `VariableNotExisting`, not as a broken invariant.
          OV_CHECK(id == tid ? q.mul_assign(p) : q.mul_assign_var(Variable(env_, id)));
        }
        return r.add_assign_owned(std::move(q));
      }
    }
  };
  // After the first failing step, `status` keeps that error. Later items are still visited but
  // skipped, so the error returned is always the first one.
  for_each_item([&](std::span<const VarId> ids, double bias) {
    if (status.ok()) status = step(ids, bias);
  });
  if (!status.ok()) return std::move(status).error();
  return r;
}

// True only under all of these conditions: there is no higher-order part, the offset is not
// negative zero, no linear term is the target or has a zero bias, and any quadratic part has at
// least one row. In addition, no row or column of that part may be the target, and no row may be
// empty or hold a zero bias.
bool Expression::substitute_keeps(VarId target) const {
  if (higher_order_ || (is_zero(offset_) && std::signbit(offset_))) return false;
  for (const auto& t : linear_.biases()) {
    if (t.idx == target || is_zero(t.bias)) return false;
  }
  if (quadratic_) {
    if (quadratic_->num_rows() == 0) return false;
    for (const TwoVarTerm& row : quadratic_->adj()) {
      if (row.idx == target || row.neighborhood.terms.empty()) return false;
      for (const OneVarTerm& col : row.neighborhood.terms) {
        if (col.idx == target || is_zero(col.bias)) return false;
      }
    }
  }
  return true;
}

// Splits the expression in two. `a` gets every non-zero term touching a listed variable, and `b`
// gets the rest plus the offset. Example: with x listed, 2x + 3y + xy + 5 gives a = 2x + xy and b
// = 3y + 5. All environment checks run before any existence check.
Result<std::pair<Expression, Expression>> Expression::separate(std::span<const Variable> variables) const {
  for (const Variable& v : variables) OV_CHECK(check_same_environment(env_, v.env()));
  for (const Variable& v : variables) OV_CHECK(v.ensure_exists());
  OrderedMap<VarId, bool> listed;
  for (const Variable& v : variables) {
    // A variable listed twice is recorded once.
    if (!listed.contains(v.id())) listed.push_unchecked(v.id(), true);
  }
  Expression a(env_, 0.0);
  Expression b(env_, offset_);
  for (const auto& t : linear_.biases()) {
    if (is_zero(t.bias)) continue;
    (listed.contains(t.idx) ? a : b).linear_.add_term(t.idx, t.bias);
  }
  if (quadratic_) {
    quadratic_->for_each([&](VarId u, VarId v, double bias) {
      if (is_zero(bias)) return;
      Expression& side = listed.contains(u) || listed.contains(v) ? a : b;
      side.quadratic_part().entry(u, v) += bias;
    });
  }
  if (higher_order_) {
    // Reused for every entry, because `key_to_indices_into` refills it from each key.
    std::vector<VarId> ids;
    for (const auto& e : *higher_order_) {
      higher_order::key_to_indices_into(e.key, ids);
      if (is_zero(e.value)) continue;
      bool any = false;
      for (VarId id : ids) {
        if (listed.contains(id)) {
          any = true;
          break;
        }
      }
      (any ? a : b).higher_order_part().entry(ids) += e.value;
    }
  }
  return std::pair{std::move(a), std::move(b)};
}

}  // namespace ov
