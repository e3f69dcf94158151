// `PyExpression`, its content conversions and the operand of arithmetic and
// comparisons (`OpsOther`: an expression, a variable or a number, tried in
// that order).
#pragma once

#include <optional>
#include <variant>

#include "core/expression/expression.h"
#include "python/binding/args.h"
#include "python/binding/core_result.h"
#include "python/expr/expr_content.h"

namespace ov::py {

struct PyExpression {
  using Value = ExprContent;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// An expression argument: a `PyExpression` (shared borrow) or an object whose
// `_expr` is one; the content is shared, not copied.
PyResult<ExprContent> extract_expression(PyObject* o);

template <>
struct FromPy<ExprContent> {
  static PyResult<ExprContent> convert(PyObject* o) { return extract_expression(o); }
};

using OpsOther = std::variant<ExprContent, Variable, double>;

// The operand of an operator slot, or nothing; no error is built on the way,
// since a slot that cannot use its operand answers NotImplemented. The one
// error is an exception that passes through, raised by the operand's own
// Python code (its `_expr` or `_v` lookup, its float conversion).
PyResult<std::optional<OpsOther>> try_ops_other(PyObject* o);
// The same with the composed `TypeError` ("failed to extract enum OpsOther …").
PyResult<OpsOther> extract_ops_other(PyObject* o);

template <>
struct FromPy<OpsOther> {
  static PyResult<OpsOther> convert(PyObject* o) { return extract_ops_other(o); }
};

// The members of `PyExpression` defined beside their subjects: the term
// access (py_expression_terms.cpp) and the arithmetic (py_expression_ops.cpp).
extern const MemberBlock kExpressionTermsBlock;
extern const MemberBlock kExpressionOpsBlock;

// A new `PyExpression` around a new standalone holder.
PyResult<Ref> new_expression(Expression e);
PyResult<Ref> new_expression(Result<Expression> e);

// `receiver += o` under the panic guard: the body of `+=`, also the step with
// which `quicksum` accumulates. An operand naming the receiver's own holder is
// read as a copy taken before the write lock.
PyStatus add_in_place(const ExprContent& receiver, OpsOther o);

// Lets a long power be interrupted: between products it runs the
// interpreter's signal handlers, and a raised exception (KeyboardInterrupt)
// ends the power. Only for use with the interpreter lock held.
class InterruptGate final : public StepGate {
 public:
  Status pass() override;
  // The outcome of a power run with this gate: the pending exception when the
  // gate stopped it, else the core's error or value.
  PyResult<Ref> finish(Result<Expression> r);
  PyStatus finish(Status s);

 private:
  std::optional<PythonError> raised_;
};

// The exponent and modulo of `**` as slots see them: a signed 64-bit integer,
// or nothing when the object does not convert (then the slot declines); the
// one error is an exception of its `__index__` that passes through.
PyResult<std::optional<long long>> exponent_of(PyObject* o);

}  // namespace ov::py
