// The arithmetic slots of `PyExpression`: new expressions from `+`, `-`, `*`,
// `**` and unary `-`, and the in-place forms that change the expression the
// receiver's content names and return the receiver itself.
//
// An in-place update write-locks the receiver's holder. When the operand is
// another object naming that same holder (a capsule twin, another view of one
// model's objective), reading it under that lock would wait on the lock this
// call holds: the operand is copied first instead, so `a += b` with `a` and
// `b` one expression doubles it. The receiver object itself as its operand
// cannot be borrowed while it is held exclusively; the slot declines and the
// interpreter computes the two-operand form instead.
#include "python/binding/exceptions.h"
#include "python/binding/fixed_errors.h"
#include "python/expr/py_expression.h"

namespace ov::py {
namespace {

// `op(receiver content, operand)` for a receiver that is an expression and an
// operand that converts; otherwise NotImplemented. A new standalone result.
template <class Op>
PyResult<Ref> expression_operator(PyObject* self, PyObject* other, Op&& op) {
  auto e = operand<PyExpression, false>(self);
  if (!e) return not_implemented();
  OV_PY_TRY(std::optional<OpsOther> o, try_ops_other(other));
  if (!o) return not_implemented();
  OV_PY_TRY(Expression r, raise_error(op(e->value(), *o)));
  return new_expression(std::move(r));
}

Result<Expression> add_op(const ExprContent& c, const OpsOther& o) {
  if (const double* x = std::get_if<double>(&o)) {
    return c.read([&](const Expression& e) { return e.add_scalar(*x); });
  }
  if (const Variable* y = std::get_if<Variable>(&o)) {
    return c.read([&](const Expression& e) { return e.add_var(*y); });
  }
  return c.read_with(std::get<ExprContent>(o), [](const Expression& e, const Expression& f) { return e.add(f); });
}

Result<Expression> sub_op(const ExprContent& c, const OpsOther& o) {
  if (const double* x = std::get_if<double>(&o)) {
    return c.read([&](const Expression& e) { return e.sub_scalar(*x); });
  }
  if (const Variable* y = std::get_if<Variable>(&o)) {
    return c.read([&](const Expression& e) { return e.sub_var(*y); });
  }
  return c.read_with(std::get<ExprContent>(o), [](const Expression& e, const Expression& f) { return e.sub(f); });
}

// lhs - e as (-e) + lhs.
Result<Expression> rsub_op(const ExprContent& c, const OpsOther& o) {
  Expression n = c.read([](const Expression& e) { return e.neg(); });
  if (const double* x = std::get_if<double>(&o)) return std::move(n).add_scalar_owned(*x);
  if (const Variable* y = std::get_if<Variable>(&o)) return std::move(n).add_var_owned(*y);
  return std::get<ExprContent>(o).read([&](const Expression& f) { return n.add(f); });
}

Result<Expression> mul_op(const ExprContent& c, const OpsOther& o) {
  if (const double* x = std::get_if<double>(&o)) {
    return c.read([&](const Expression& e) { return e.mul_scalar(*x); });
  }
  if (const Variable* y = std::get_if<Variable>(&o)) {
    return c.read([&](const Expression& e) { return e.mul_var(*y); });
  }
  return c.read_with(std::get<ExprContent>(o), [](const Expression& e, const Expression& f) { return e.mul(f); });
}

PyResult<Ref> add_forward(PyObject* a, PyObject* b) { return expression_operator(a, b, add_op); }
PyResult<Ref> sub_forward(PyObject* a, PyObject* b) { return expression_operator(a, b, sub_op); }
PyResult<Ref> sub_reflected(PyObject* a, PyObject* b) { return expression_operator(a, b, rsub_op); }
PyResult<Ref> mul_forward(PyObject* a, PyObject* b) { return expression_operator(a, b, mul_op); }

PyResult<Ref> expr_add(PyObject* a, PyObject* b) { return forward_then_reflected<&add_forward, &add_forward>(a, b); }
PyResult<Ref> expr_sub(PyObject* a, PyObject* b) { return forward_then_reflected<&sub_forward, &sub_reflected>(a, b); }
PyResult<Ref> expr_mul(PyObject* a, PyObject* b) { return forward_then_reflected<&mul_forward, &mul_forward>(a, b); }

PyResult<Ref> expr_neg(const SelfRef<PyExpression>& self) {
  return new_expression(self->read([](const Expression& e) { return e.neg(); }));
}

// ---- in place ----

// The operand as the update reads it: the content itself, or a copy of it
// taken now when it names the receiver's holder.
struct InPlaceOperand {
  OpsOther value;
  std::optional<Expression> snapshot;
};

InPlaceOperand prepare(const ExprContent& receiver, OpsOther o) {
  InPlaceOperand out{std::move(o), std::nullopt};
  if (auto* c = std::get_if<ExprContent>(&out.value); c != nullptr && c->same_holder(receiver)) {
    out.snapshot.emplace(c->copy());
  }
  return out;
}

template <class Num, class Var, class Expr>
Status apply_in_place(const ExprContent& receiver, InPlaceOperand& o, Num&& num, Var&& var, Expr&& expr) {
  if (const double* x = std::get_if<double>(&o.value)) {
    return receiver.write([&](Expression& e) { return num(e, *x); });
  }
  if (const Variable* y = std::get_if<Variable>(&o.value)) {
    return receiver.write([&](Expression& e) { return var(e, *y); });
  }
  if (o.snapshot) return receiver.write([&](Expression& e) { return expr(e, *o.snapshot); });
  const ExprContent& other = std::get<ExprContent>(o.value);
  return receiver.write([&](Expression& e) {
    return other.read([&](const Expression& f) { return expr(e, f); });
  });
}

}  // namespace

PyStatus add_in_place(const ExprContent& receiver, OpsOther o) {
  InPlaceOperand operand_value = prepare(receiver, std::move(o));
  return raise_error(apply_in_place(
      receiver, operand_value, [](Expression& e, double x) { e.add_assign_scalar(x); return ok_status(); },
      [](Expression& e, const Variable& y) { return e.add_assign_var(y); },
      [](Expression& e, const Expression& f) { return e.add_assign(f); }));
}

namespace {

template <class Update>
PyResult<Ref> in_place(PyObject* self, PyObject* other, Update&& update) {
  auto e = operand<PyExpression, true>(self);
  if (!e) return not_implemented();
  OV_PY_TRY(std::optional<OpsOther> o, try_ops_other(other));
  if (!o) return not_implemented();
  InPlaceOperand operand_value = prepare(e->value(), std::move(*o));
  OV_PY_CHECK(raise_error(update(e->value(), operand_value)));
  return Ref::borrow(self);
}

PyResult<Ref> expr_iadd(PyObject* a, PyObject* b) {
  return in_place(a, b, [](const ExprContent& c, InPlaceOperand& o) {
    return apply_in_place(
        c, o, [](Expression& e, double x) { e.add_assign_scalar(x); return ok_status(); },
        [](Expression& e, const Variable& y) { return e.add_assign_var(y); },
        [](Expression& e, const Expression& f) { return e.add_assign(f); });
  });
}

PyResult<Ref> expr_isub(PyObject* a, PyObject* b) {
  return in_place(a, b, [](const ExprContent& c, InPlaceOperand& o) {
    return apply_in_place(
        c, o, [](Expression& e, double x) { e.sub_assign_scalar(x); return ok_status(); },
        [](Expression& e, const Variable& y) { return e.sub_assign_var(y); },
        [](Expression& e, const Expression& f) { return e.sub_assign(f); });
  });
}

PyResult<Ref> expr_imul(PyObject* a, PyObject* b) {
  return in_place(a, b, [](const ExprContent& c, InPlaceOperand& o) {
    return apply_in_place(
        c, o, [](Expression& e, double x) { e.mul_assign_scalar(x); return ok_status(); },
        [](Expression& e, const Variable& y) { return e.mul_assign_var(y); },
        [](Expression& e, const Expression& f) { return e.mul_assign(f); });
  });
}

// ---- powers ----

// The exponent and modulo are converted before the body; either failing
// declines, so the interpreter raises its own TypeError (an exception that
// passes through excepted).
struct PowArgs {
  long long n;
  bool has_modulo;
};

PyResult<std::optional<PowArgs>> pow_args(PyObject* other, PyObject* modulo) {
  OV_PY_TRY(std::optional<long long> n, exponent_of(other));
  if (!n) return std::nullopt;
  if (modulo == Py_None) return PowArgs{*n, false};
  OV_PY_TRY(std::optional<long long> m, exponent_of(modulo));
  if (!m) return std::nullopt;
  return PowArgs{*n, true};
}

PyStatus check_pow_args(const PowArgs& a) {
  if (a.has_modulo) return fixed::modulo_not_supported();
  if (a.n < 0) return fixed::negative_index(a.n);
  return None{};
}

PyResult<Ref> expr_pow(PyObject* self, PyObject* other, PyObject* modulo) {
  auto e = operand<PyExpression, true>(self);
  if (!e) return not_implemented();
  OV_PY_TRY(std::optional<PowArgs> args, pow_args(other, modulo));
  if (!args) return not_implemented();
  InterruptGate gate;
  OV_PY_CHECK(check_pow_args(*args));
  const auto n = static_cast<std::uint64_t>(args->n);
  // A copy is powered outside the lock: a long power must not keep the
  // holder (a model, for a view) locked, nor run signal handlers under it.
  Expression base = e->value().copy();
  return gate.finish(base.pow(n, &gate));
}

PyResult<Ref> expr_ipow(PyObject* self, PyObject* other, PyObject* modulo) {
  auto e = operand<PyExpression, true>(self);
  if (!e) return not_implemented();
  OV_PY_TRY(std::optional<PowArgs> args, pow_args(other, modulo));
  if (!args) return not_implemented();
  InterruptGate gate;
  OV_PY_CHECK(check_pow_args(*args));
  const auto n = static_cast<std::uint64_t>(args->n);
  // Powered on a copy, then stored: the gate may run signal handlers
  // (Python code), which must not run while the holder is locked.
  Expression base = e->value().copy();
  Status st = base.pow_assign(n, &gate);
  if (st.ok()) e->value().write([&](Expression& x) { x = std::move(base); });
  OV_PY_CHECK(gate.finish(std::move(st)));
  return Ref::borrow(self);
}

const SlotDef kSlots[] = {
    {Py_nb_add, slot_fn<&binary_entry<&expr_add>>()},
    {Py_nb_subtract, slot_fn<&binary_entry<&expr_sub>>()},
    {Py_nb_multiply, slot_fn<&binary_entry<&expr_mul>>()},
    {Py_nb_power, slot_fn<&ternary_entry<&expr_pow>>()},
    {Py_nb_negative, slot_fn<&unary_entry<&expr_neg>>()},
    {Py_nb_inplace_add, slot_fn<&binary_entry<&expr_iadd>>()},
    {Py_nb_inplace_subtract, slot_fn<&binary_entry<&expr_isub>>()},
    {Py_nb_inplace_multiply, slot_fn<&binary_entry<&expr_imul>>()},
    {Py_nb_inplace_power, slot_fn<&ternary_entry<&expr_ipow>>()},
};

}  // namespace

const MemberBlock kExpressionOpsBlock{{}, kSlots};
}  // namespace ov::py
