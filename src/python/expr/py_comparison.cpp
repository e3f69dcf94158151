// The rich comparisons of `PyVariable` and `PyExpression`: `<=`, `==` and
// `>=` build constraints with the receiver on the left, `!=` is the negated
// truth of `==`, and `<`, `>` are left to the interpreter. The right operand
// may carry the constraint's name: x <= (3, "cap").
#include "python/binding/exceptions.h"
#include "python/binding/fixed_errors.h"
#include "python/expr/comparison.h"
#include "python/expr/py_variable.h"
#include "python/model/py_constraint.h"

namespace ov::py {
namespace {

struct RightOperand {
  OpsOther value;
  std::optional<std::string> name;
};

// `Other`, then `Tuple` (an operand and a str); nothing when neither fits.
PyResult<std::optional<RightOperand>> right_operand(PyObject* o) {
  OV_PY_TRY(std::optional<OpsOther> other, try_ops_other(o));
  if (other) return RightOperand{std::move(*other), std::nullopt};
  if (!PyTuple_Check(o) || PyTuple_GET_SIZE(o) != 2) return std::nullopt;
  PyObject* name = PyTuple_GET_ITEM(o, 1);
  if (!PyUnicode_Check(name)) return std::nullopt;
  OV_PY_TRY(std::optional<OpsOther> v, try_ops_other(PyTuple_GET_ITEM(o, 0)));
  if (!v) return std::nullopt;
  auto text = FromPy<std::string>::convert(name);
  if (!text.ok()) return std::nullopt;
  return RightOperand{std::move(*v), std::move(text).value()};
}

template <class C>
PyResult<Ref> build(PyObject* self, PyObject* other, Comparator cmp) {
  auto receiver = operand<C, false>(self);
  if (!receiver) return not_implemented();
  OV_PY_TRY(std::optional<RightOperand> right, right_operand(other));
  if (!right) return not_implemented();
  if constexpr (std::is_same_v<C, PyVariable>) {
    if (cmp == Comparator::Eq && std::holds_alternative<Variable>(right->value)) {
      return fixed::variables_compared_with_eq();
    }
  }
  OV_PY_TRY(Shared<Constraint> c,
            build_constraint(OpsOther(receiver->value()), right->value, cmp, std::move(right->name)));
  return new_object<PyConstraint>(std::move(c));
}

template <class C>
PyResult<Ref> richcompare(PyObject* self, PyObject* other, int op) {
  switch (op) {
    case Py_LE:
      return build<C>(self, other, Comparator::Le);
    case Py_EQ:
      return build<C>(self, other, Comparator::Eq);
    case Py_GE:
      return build<C>(self, other, Comparator::Ge);
    case Py_NE:
      return negated_equality(self, other);
    case Py_LT:
    case Py_GT:
      return not_implemented();
    default:
      fail("invalid compareop");
  }
}

const SlotDef kVariableSlots[] = {{Py_tp_richcompare, slot_fn<&richcmp_entry<&richcompare<PyVariable>>>()}};
const SlotDef kExpressionSlots[] = {{Py_tp_richcompare, slot_fn<&richcmp_entry<&richcompare<PyExpression>>>()}};

}  // namespace

const MemberBlock kVariableComparisonBlock{{}, kVariableSlots};
const MemberBlock kExpressionComparisonBlock{{}, kExpressionSlots};
}  // namespace ov::py
