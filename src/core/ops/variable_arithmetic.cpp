// Arithmetic that starts from a variable: each result is a new expression on
// the variable's environment, built from the zero expression with the same
// checked steps as the expression arithmetic (environments first, then the
// existence of each variable operand in order).
#include "core/expression/expression.h"
#include "core/ops/checks.h"

namespace ov {
namespace {

// The zero expression plus x, checked.
Result<Expression> from_variable(const Variable& x) { return Expression(x.env()).add_var_owned(x); }

}  // namespace

Result<Expression> Variable::add_scalar(double c) const {
  OV_TRY(Expression e, from_variable(*this));
  e.set_offset(c + 0.0);
  return e;
}

Result<Expression> Variable::sub_scalar(double c) const {
  OV_TRY(Expression e, from_variable(*this));
  e.set_offset(0.0 - c);
  return e;
}

Result<Expression> Variable::mul_scalar(double c) const {
  OV_TRY(Expression e, from_variable(*this));
  e.mul_assign_scalar(c);
  return e;
}

Result<Expression> Variable::mul_unsigned(std::uint64_t n) const {
  // The conversion rounds to the nearest double.
  return mul_scalar(static_cast<double>(n));
}

Result<Expression> Variable::neg() const { return Expression(env_).sub_var_owned(*this); }

Result<Expression> Variable::add_var(const Variable& y) const {
  OV_CHECK(check_same_environment(env_, y.env_));
  OV_TRY(Expression e, from_variable(*this));
  return std::move(e).add_var_owned(y);
}

Result<Expression> Variable::sub_var(const Variable& y) const {
  OV_CHECK(check_same_environment(env_, y.env_));
  OV_TRY(Expression e, from_variable(*this));
  return std::move(e).sub_var_owned(y);
}

Result<Expression> Variable::mul_var(const Variable& y) const {
  OV_CHECK(check_same_environment(env_, y.env_));
  OV_TRY(Expression e, from_variable(*this));
  OV_CHECK(e.mul_assign_var(y));
  return e;
}

Result<Expression> Variable::sub_expr_owned(Expression e) const {
  e.negate();
  return std::move(e).add_var_owned(*this);
}

Result<Expression> Variable::sub_expr(const Expression& e) const { return sub_expr_owned(e.clone()); }

}  // namespace ov
