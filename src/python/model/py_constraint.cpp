// `PyConstraint`: construction, properties, renaming, the two equality tests
// and capsules; and the constraint builder shared with the comparison slots.
#include "python/model/py_constraint.h"

#include "io/constr/constraint_text.h"
#include "python/binding/capsule.h"
#include "python/binding/exceptions.h"
#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/binding/py_enums.h"
#include "python/expr/comparison.h"

namespace ov::py {
namespace {

// Handed to `extract_native` with the attribute name `_c` in `extract_constraint`.
PyObject* g_c_attr = nullptr;

// Tag of the capsules `_to_capsule` makes and `_from_capsule` reads back.
constexpr const char* kCapsuleName = "builtins.capsule.PyConstraint";

struct ComparatorArg {
  Comparator cmp;

  // Reads the comparator's code; a code past `Comparator::Ge` goes to `fail_index`.
  static PyResult<ComparatorArg> from_py(PyObject* o) {
    OV_PY_TRY(std::uint8_t code, enum_code<PyComparator>(o));
    if (code > static_cast<std::uint8_t>(Comparator::Ge)) fail_index(3, code);
    return ComparatorArg{static_cast<Comparator>(code)};
  }
};

// The left-hand expression and right-hand number of left - right.
Result<std::pair<Expression, double>> sides(const OpsOther& left, const OpsOther& right) {
  using Sides = std::pair<Expression, double>;
  // Every case keeps the comparator and rewrites left - right so that the number sits on the
  // right. Examples: e <= f gives (e - f, 0), and x >= 5 gives (x, 5).
  if (const auto* e1 = std::get_if<ExprContent>(&left)) {
    // Copied under the left operand's read lock, which is released before the right operand is
    // copied.
    Expression l = e1->copy();
    if (const auto* e2 = std::get_if<ExprContent>(&right)) {
      OV_TRY(Expression d, std::move(l).sub_owned(e2->copy()));
      return Sides(std::move(d), 0.0);
    }
    if (const auto* y = std::get_if<Variable>(&right)) {
      OV_TRY(Expression d, std::move(l).sub_var_owned(*y));
      return Sides(std::move(d), 0.0);
    }
    // Here `right` is a number, so e cmp k keeps k as the right-hand side.
    return Sides(std::move(l), std::get<double>(right));
  }
  if (const auto* x = std::get_if<Variable>(&left)) {
    if (const auto* e2 = std::get_if<ExprContent>(&right)) {
      OV_TRY(Expression d, x->sub_expr_owned(e2->copy()));
      return Sides(std::move(d), 0.0);
    }
    if (const auto* y = std::get_if<Variable>(&right)) {
      OV_TRY(Expression d, x->sub_var(*y));
      return Sides(std::move(d), 0.0);
    }
    // A variable against a number becomes an expression holding `x` alone, in `x`'s environment,
    // with the number on the right.
    OV_TRY(Expression d, Expression(x->env()).add_var_owned(*x));
    return Sides(std::move(d), std::get<double>(right));
  }
  // Reached only with a number on the left. `build_constraint` refuses two numbers before calling,
  // so `right` is an expression or a variable here.
  const double k = std::get<double>(left);
  // k cmp e is rewritten as -e cmp -k; for example 3 <= e becomes -e <= -3.
  if (const auto* e2 = std::get_if<ExprContent>(&right)) return Sides(e2->copy().neg_owned(), -k);
  const Variable& y = std::get<Variable>(right);
  OV_TRY(Expression d, Expression(y.env()).add_var_owned(y));
  return Sides(std::move(d).neg_owned(), -k);
}

PyResult<Ref> constraint_new(PyTypeObject* cls, OpsOther lhs, OpsOther rhs, ComparatorArg cmp,
                             std::optional<std::string> name) {
  // The same builder as the comparison operators; `cls` lets a subclass construct as itself.
  OV_PY_TRY(Shared<Constraint> c, build_constraint(lhs, rhs, cmp.cmp, std::move(name)));
  return new_object_of_type<PyConstraint>(cls, std::move(c));
}

PyResult<Ref> constraint_lhs(const SelfRef<PyConstraint>& self) {
  // The read guard lives to the end of this statement, so the clone is taken under the lock and
  // the lock is released before the Python object is made.
  Expression lhs = self->read()->lhs().clone();
  return new_expression(std::move(lhs));
}

double constraint_rhs(const SelfRef<PyConstraint>& self) { return self->read()->rhs(); }

std::string constraint_name(const SelfRef<PyConstraint>& self) { return self->read()->name(); }

PyResult<None> constraint_set_name(const SelfRef<PyConstraint>& self, std::string name) {
  // Runs under the write lock; a name `set_name` refuses is raised through `raise_error`.
  return raise_error(self->write()->set_name(std::move(name)));
}

NewObject<PyComparator> constraint_comparator(const SelfRef<PyConstraint>& self) {
  return NewObject<PyComparator>{static_cast<std::uint8_t>(self->read()->comparator())};
}

// f(self's constraint, other's constraint) under both read locks, self first;
// one lock when both are one holder.
template <class F>
bool compare(const Shared<Constraint>& a, const Shared<Constraint>& b, F&& f) {
  // `self` is locked first. When both handles name one holder, one guard serves both sides instead
  // of a second lock.
  auto ga = a.read();
  if (a.same(b)) return f(*ga, *ga);
  auto gb = b.read();
  return f(*ga, *gb);
}

bool constraint_equal_contents(const SelfRef<PyConstraint>& self, Shared<Constraint> other) {
  return compare(self.value(), other, [](const Constraint& a, const Constraint& b) {
    return Constraint::equal_contents(a, b);
  });
}

PyResult<Ref> constraint_eq(PyObject* self, PyObject* other) {
  // A `self` that is not a `PyConstraint`, or an `other` that `extract_constraint` refuses,
  // returns NotImplemented, with the refusal handed to `not_implemented`.
  auto receiver = operand<PyConstraint, false>(self);
  if (!receiver) return not_implemented();
  auto o = extract_constraint(other);
  if (!o.ok()) return not_implemented(std::move(o).error());
  bool equal = compare(receiver->value(), o.value(), [](const Constraint& a, const Constraint& b) {
    return Constraint::eq(a, b);
  });
  // `Py_True` or `Py_False` as a new reference.
  return Ref::borrow(equal ? Py_True : Py_False);
}

PyResult<std::string> constraint_str(const SelfRef<PyConstraint>& self) {
  std::string out;
  // The guard holds the read lock for the whole formatting call; a formatting error is raised.
  OV_PY_CHECK(raise_error(constr::fmt_constraint_str(*self->read(), FormatMode::plain(), out)));
  return out;
}

PyResult<std::string> constraint_repr(const SelfRef<PyConstraint>& self) {
  std::string out;
  OV_PY_CHECK(raise_error(constr::fmt_constraint_repr(*self->read(), FormatMode::plain(), out)));
  return out;
}

PyResult<Ref> constraint_to_capsule(const SelfRef<PyConstraint>& self) {
  // The capsule carries the shared handle rather than a clone, and `_from_capsule` reads back a
  // `Shared<Constraint>`.
  return make_capsule(self.value(), kCapsuleName);
}

PyResult<NewObject<PyConstraint>> constraint_from_capsule(CapsuleArg capsule) {
  OV_PY_TRY(Shared<Constraint> c, read_capsule<Shared<Constraint>>(capsule.capsule, kCapsuleName));
  return NewObject<PyConstraint>{std::move(c)};
}

constexpr const char* kConstraintNewDoc =
    "Usually made with `==`, `<=` or `>=` on expressions.\n\n"
    "Parameters\n----------\nlhs, rhs : PyExpression, PyVariable or float\n"
    "    The two sides; constants are moved to the right-hand side.\ncmp : PyComparator\n"
    "    The comparison.\nname : str, optional\n    The constraint's name; generated when absent.\n\n"
    "Raises\n------\nPyOrvoModelError\n    If both sides are numbers.";

using M = Members<PyConstraint>;
const MemberDef kMembers[] = {
    M::constructor<"PyConstraint(lhs, rhs, cmp, name=None)", &constraint_new>(kConstraintNewDoc),
    M::getter<"lhs", &constraint_lhs>("A copy of the left-hand side, an expression without constant."),
    M::getter<"rhs", &constraint_rhs>("The right-hand side, a number."),
    M::getter<"name", &constraint_name>("The constraint's name."),
    M::setter<"name(name)", &constraint_set_name>(),
    M::getter<"comparator", &constraint_comparator>("The comparison, a `PyComparator`."),
    M::method<"equal_contents($self, other)", &constraint_equal_contents>(
        "Whether `other` has equal sides and comparison (names are not compared)."),
    M::method<"_to_capsule($self)", &constraint_to_capsule>(),
    M::static_method<"_from_capsule(capsule)", &constraint_from_capsule>(),
};

const SlotDef kSlots[] = {
    {Py_tp_richcompare, slot_fn<&richcmp_entry<&equality_richcompare<&constraint_eq>>>()},
    {Py_tp_str, slot_fn<&unary_entry<&constraint_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&constraint_repr>>()},
};

const MemberBlock kFixed{kMembers, kSlots};

}  // namespace

OV_CLASS(PyConstraint, kSubclassable, "A named comparison of an expression with a number." OV_NO_ORDERING_DOC,
         kFixed);

PyResult<Shared<Constraint>> extract_constraint(PyObject* o) {
  return extract_native<PyConstraint>(o, g_c_attr, "_c", "Expected (Py)Constraint",
                                      [](const Shared<Constraint>& c) { return c; });
}

PyResult<Shared<Constraint>> build_constraint(const OpsOther& left, const OpsOther& right, Comparator cmp,
                                              std::optional<std::string> name) {
  // Two numbers have no expression side. This check also keeps `sides` from reaching its last
  // `std::get` with a number on the right.
  if (std::holds_alternative<double>(left) && std::holds_alternative<double>(right)) {
    return fixed::constraint_from_two_numbers();
  }
  // Errors of the subtractions and additions inside `sides` are raised here.
  OV_PY_TRY(auto s, raise_error(sides(left, right)));
  // The name goes to `Constraint::make` as given, empty included; the constant is already on the
  // right.
  OV_PY_TRY(Constraint c, raise_error(Constraint::make(std::move(s.first), cmp, std::move(name), s.second)));
  // The result is put into a new holder of its own.
  return Shared<Constraint>::make(std::move(c));
}

}  // namespace ov::py
