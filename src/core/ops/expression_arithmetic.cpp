// Sums, differences, scalar multiples and negation of expressions. Sums merge
// sorted parts in one pass per part; the result is the one that adding each
// right-hand term in its order would give, entry by entry. A failing in-place
// form changes nothing: every check runs before the first change.
#include "core/expression/expression.h"
#include "core/ops/checks.h"

namespace ov {

void Expression::mul_assign_scalar(double c) {
  offset_ *= c;
  if (!is_zero(c)) {
    linear_.multiply_biases(c);
    if (quadratic_) quadratic_->scale(c);
    if (higher_order_) higher_order_->scale(c);
    return;
  }
  linear_.clear();
  if (quadratic_) quadratic_->scale(c);
  if (higher_order_) higher_order_->scale(c);
}

void Expression::negate() {
  offset_ = -offset_;
  linear_.negate();
  if (quadratic_) quadratic_->negate();
  if (higher_order_) higher_order_->negate();
}

Status Expression::add_assign_var(const Variable& x) {
  OV_CHECK(check_variable_operand(env_, x));
  linear_.add_term(x.id(), 1.0);
  return ok_status();
}

Status Expression::sub_assign_var(const Variable& x) {
  OV_CHECK(check_variable_operand(env_, x));
  linear_.add_term(x.id(), -1.0);
  return ok_status();
}

Result<Expression> Expression::add_var_owned(const Variable& x) && {
  OV_CHECK(add_assign_var(x));
  return std::move(*this);
}

Result<Expression> Expression::sub_var_owned(const Variable& x) && {
  OV_CHECK(sub_assign_var(x));
  return std::move(*this);
}

Status Expression::add_assign(const Expression& f) {
  OV_CHECK(check_same_environment(env_, f.env_));
  // e += e reads what it writes: add a copy instead.
  if (&f == this) return add_assign_owned(clone());
  offset_ += f.offset_;
  linear_.add_all(f.linear_);
  if (f.quadratic_) {
    if (quadratic_) {
      quadratic_->add_all(*f.quadratic_);
    } else {
      quadratic_ = f.quadratic_;  // zero entries come along
    }
  }
  if (f.higher_order_) {
    if (higher_order_) {
      for (const auto& e : *f.higher_order_) higher_order_->entry_by_key(e.key) += e.value;
    } else {
      higher_order_ = f.higher_order_;
    }
  }
  return ok_status();
}

Status Expression::add_assign_owned(Expression f) {
  OV_CHECK(check_same_environment(env_, f.env_));
  offset_ += f.offset_;
  if (linear_.empty()) {
    // Zero biases of f would have been skipped one by one.
    for (const auto& t : f.linear_.biases()) {
      if (!is_zero(t.bias)) linear_.append_sorted(t.idx, t.bias);
    }
  } else {
    linear_.add_all(f.linear_);
  }
  if (f.quadratic_) {
    if (quadratic_) {
      quadratic_->add_all(*f.quadratic_);
    } else {
      quadratic_ = std::move(f.quadratic_);
    }
  }
  if (f.higher_order_) {
    if (higher_order_) {
      for (auto& e : f.higher_order_->entries()) higher_order_->entry_by_key(std::move(e.key)) += e.value;
    } else {
      higher_order_ = std::move(f.higher_order_);
    }
  }
  return ok_status();
}

// The by-value sum copies e whole: Python's `sum()` over n terms makes one
// such copy per `+` and costs the square of n, as its specified steps do;
// `quicksum` and `+=` add into one expression instead.
Result<Expression> Expression::add(const Expression& f) const {
  OV_CHECK(check_same_environment(env_, f.env_));
  Expression e = clone();
  OV_CHECK(e.add_assign(f));
  return e;
}

Status Expression::sub_assign(const Expression& f) { return add_assign_owned(f.neg()); }

Result<Expression> Expression::sub_owned(Expression f) && {
  f.negate();
  OV_CHECK(add_assign_owned(std::move(f)));
  return std::move(*this);
}

Result<Expression> Expression::sub(const Expression& f) const {
  OV_CHECK(check_same_environment(env_, f.env_));
  Expression e = clone();
  OV_CHECK(e.add_assign_owned(f.neg()));
  return e;
}

}  // namespace ov
