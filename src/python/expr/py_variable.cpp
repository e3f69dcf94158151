// `PyVariable`: construction, properties, hashing, inversion, capsules and
// the arithmetic slots. Every arithmetic result is a new standalone
// `PyExpression`; a variable never changes.
#include "python/expr/py_variable.h"

#include "io/var/variable_text.h"
#include "python/binding/capsule.h"
#include "python/binding/core_result.h"
#include "python/binding/exceptions.h"
#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/binding/py_enums.h"
#include "python/binding/union_param.h"
#include "python/expr/comparison.h"
#include "python/expr/py_bounds.h"
#include "python/expr/py_environment.h"
#include "python/expr/py_expression.h"

namespace ov::py {
namespace {

// Handed to `extract_native` and `find_native` together with the attribute name `_v`, for
// arguments that carry a variable under that attribute.
PyObject* g_v_attr = nullptr;

// Tag put on the capsules `_to_capsule` makes; `_from_capsule` reads them back with the same tag.
constexpr const char* kCapsuleName = "builtins.capsule.PyVar";

struct VtypeArg {
  Vtype vtype;

  // Reads the `PyVtype` enum's code; a code past `Vtype::Real` goes to `fail_index`.
  // `InvertedBinary` is refused separately, by `var_new`.
  static PyResult<VtypeArg> from_py(PyObject* o) {
    OV_PY_TRY(std::uint8_t code, enum_code<PyVtype>(o));
    if (code > static_cast<std::uint8_t>(Vtype::Real)) fail_index(5, code);
    return VtypeArg{static_cast<Vtype>(code)};
  }
};

// `_from_capsule`'s pair: an id that fits 32 unsigned bits and a capsule.
struct VarCapsule {
  VarId id;
  PyObject* capsule;

  // Any other shape is a `TypeError`, an id out of range included; an
  // exception of the id's `__index__` that passes through is kept.
  static PyResult<VarCapsule> from_py(PyObject* o) {
    // Tries the `(id, capsule)` tuple form; on success the capsule is kept as the raw pointer the
    // `CapsuleArg` holds.
    auto pair = FromPy<std::tuple<VarId, CapsuleArg>>::convert(o);
    if (pair.ok()) return VarCapsule{std::get<0>(pair.value()), std::get<1>(pair.value()).capsule};
    PythonError e = std::move(pair).error();
    // A `TypeError`, or an error that passes through, is returned unchanged. Any other error keeps
    // its message but is raised again as a `TypeError`, so an id of 2**32 that fails its range
    // check reports as a `TypeError`.
    if (e.passes_through() || PyErr_GivenExceptionMatches(e.type(), PyExc_TypeError)) return e;
    Ref text = Ref::steal(PyObject_Str(e.value()));
    // If `str()` of the error or its UTF-8 form fails, the exception from that failure is the one
    // returned.
    const char* s = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (s == nullptr) return PythonError::fetch();
    return PythonError::with_text(type_error, s);
  }
};

PyResult<Ref> var_new(PyTypeObject* cls, std::string name, VtypeArg vtype,
                      std::optional<Shared<BoundsContent>> bounds, std::optional<SharedEnvironment> env) {
  // The type is checked before any environment is looked up, so `InvertedBinary` is refused even
  // when no `env` is given and none is active.
  OV_PY_CHECK(refuse_inverted_binary(vtype.vtype));
  // The `env` argument when present, otherwise the active environment; with neither, this call
  // fails.
  OV_PY_TRY(SharedEnvironment target, given_or_active(std::move(env)));
  std::optional<BoundsRequest> request;
  // Copied out and released before the environment is locked.
  if (bounds) request = bounds->read()->request();
  // `add_variable`'s errors go through `raise_error` into Python exceptions. Without `bounds` the
  // request stays empty.
  OV_PY_TRY(Variable v, raise_error(target.add_variable(name, vtype.vtype, request)));
  // Made with `cls`, so the object has the class the constructor was called on.
  return new_object_of_type<PyVariable>(cls, std::move(v));
}

PyResult<VarId> var_id(const SelfRef<PyVariable>& self) {
  // The handle holds only the environment and the id, so the id is handed out only after checking
  // that the variable still exists.
  OV_PY_CHECK(raise_error(self->ensure_exists()));
  return self->id();
}

PyResult<std::string> var_name(const SelfRef<PyVariable>& self) { return raise_error(self->name()); }

PyResult<NewObject<PyVtype>> var_vtype(const SelfRef<PyVariable>& self) {
  OV_PY_TRY(Vtype v, raise_error(self->vtype()));
  return NewObject<PyVtype>{static_cast<std::uint8_t>(v)};
}

PyResult<NewObject<PyBounds>> var_bounds(const SelfRef<PyVariable>& self) {
  OV_PY_TRY(Bounds b, raise_error(self->bounds()));
  // The bounds go into a new `BoundsContent` in a holder of its own, so the returned `PyBounds`
  // does not refer to the variable's record.
  return NewObject<PyBounds>{Shared<BoundsContent>::make(BoundsContent::complete(b))};
}

PyResult<NewObject<PyEnvironment>> var_environment(const SelfRef<PyVariable>& self) {
  // Checked first, so the environment of a removed variable is not handed out.
  OV_PY_CHECK(raise_error(self->ensure_exists()));
  return NewObject<PyEnvironment>{self->env()};
}

// An error from `hash()` is raised; the value reaches the `tp_hash` slot through `hash_entry`.
PyResult<std::uint64_t> var_hash(const SelfRef<PyVariable>& self) { return raise_error(self->hash()); }

PyResult<std::string> var_str(const SelfRef<PyVariable>& self) {
  // `str` and `repr` both check existence first, because the formatters below take the handle and
  // report no error of their own.
  OV_PY_CHECK(raise_error(self->ensure_exists()));
  std::string out;
  var::fmt_variable_str(self.value(), FormatMode::plain(), out);
  return out;
}

PyResult<std::string> var_repr(const SelfRef<PyVariable>& self) {
  OV_PY_CHECK(raise_error(self->ensure_exists()));
  std::string out;
  var::fmt_variable_repr(self.value(), FormatMode::plain(), out);
  return out;
}

bool var_is_equal(const SelfRef<PyVariable>& self, Variable other) {
  // No existence check here: only `Variable::is_equal` decides, which the method's doc describes
  // as the same id in environments of equal contents.
  return Variable::is_equal(self.value(), other);
}

PyResult<NewObject<PyVariable>> var_invert(const SelfRef<PyVariable>& self) {
  // After the existence check, `invert()` yields the partner, which the `inv` doc says is created
  // on first use; a type that is not binary fails inside `invert()`.
  OV_PY_CHECK(raise_error(self->ensure_exists()));
  OV_PY_TRY(Variable partner, raise_error(self->invert()));
  return NewObject<PyVariable>{std::move(partner)};
}

// `inv` is `~`.
PyResult<NewObject<PyVariable>> var_inv(const SelfRef<PyVariable>& self) {
  return var_invert(self);
}

PyResult<Ref> var_to_capsule(const SelfRef<PyVariable>& self) {
  // The pair is packed in the order `VarCapsule::from_py` reads it, so the tuple can go straight
  // back to `_from_capsule`. No existence check is made.
  OV_PY_TRY(Ref capsule, make_capsule(self->env(), kCapsuleName));
  OV_PY_TRY(Ref id, to_py(self->id()));
  // `PyTuple_Pack` takes references of its own; the two `Ref`s drop theirs when they leave scope.
  Ref tuple = Ref::steal(PyTuple_Pack(2, id.get(), capsule.get()));
  if (!tuple) return PythonError::fetch();
  return tuple;
}

// The id is not looked up: an unknown id fails at the first member that
// checks existence.
PyResult<NewObject<PyVariable>> var_from_capsule(VarCapsule pair) {
  OV_PY_TRY(SharedEnvironment env, read_capsule<SharedEnvironment>(pair.capsule, kCapsuleName));
  // A handle made from the capsule's environment and the given id.
  return NewObject<PyVariable>{Variable(std::move(env), pair.id)};
}

// ---- arithmetic ----

// Runs `op(x, operand)` for a receiver that is a variable and an operand that
// converts; otherwise NotImplemented.
template <class Op>
PyResult<Ref> variable_operator(PyObject* self, PyObject* other, Op&& op) {
  // A `self` that is not a `PyVariable`, or an `other` that `try_ops_other` cannot convert,
  // returns NotImplemented so Python can try the other operand. An exception raised by
  // `try_ops_other` is returned as raised.
  auto x = operand<PyVariable, false>(self);
  if (!x) return not_implemented();
  OV_PY_TRY(std::optional<OpsOther> o, try_ops_other(other));
  if (!o) return not_implemented();
  // The op's `Result` goes through `raise_error`; a success becomes a new standalone
  // `PyExpression`.
  OV_PY_TRY(Expression r, raise_error(op(x->value(), *o)));
  return new_expression(std::move(r));
}

Result<Expression> add_op(const Variable& x, const OpsOther& o) {
  if (const double* c = std::get_if<double>(&o)) {
    return x.add_scalar(*c);
  }
  if (const Variable* y = std::get_if<Variable>(&o)) return x.add_var(*y);
  // Only the expression branch checks `x` here, before the operand's read lock is taken. It then
  // adds `x` to the operand's terms, giving operand + x.
  OV_CHECK(x.ensure_exists());
  return std::get<ExprContent>(o).read([&](const Expression& e) { return e.add_var(x); });
}

Result<Expression> sub_op(const Variable& x, const OpsOther& o) {
  if (const double* c = std::get_if<double>(&o)) return x.sub_scalar(*c);
  if (const Variable* y = std::get_if<Variable>(&o)) return x.sub_var(*y);
  // `sub_expr` receives the operand under its read lock and computes x - e, not e - x.
  return std::get<ExprContent>(o).read([&](const Expression& e) { return x.sub_expr(e); });
}

// lhs - x as (-x) + lhs.
Result<Expression> rsub_op(const Variable& x, const OpsOther& o) {
  // `neg()` runs first, so a failure of `x` shows before the operand is read. Example: 5 - x
  // becomes -x + 5, y - x becomes -x + y, and e - x becomes -x + e.
  OV_TRY(Expression n, x.neg());
  if (const double* c = std::get_if<double>(&o)) return std::move(n).add_scalar_owned(*c);
  if (const Variable* y = std::get_if<Variable>(&o)) return std::move(n).add_var_owned(*y);
  return std::get<ExprContent>(o).read([&](const Expression& e) { return n.add(e); });
}

Result<Expression> mul_op(const Variable& x, const OpsOther& o) {
  // `mul_scalar` makes the existence check itself, before anything else.
  if (const double* c = std::get_if<double>(&o)) return x.mul_scalar(*c);
  // Examples: x * 2.0 goes to `mul_scalar`; x * y and x * e check `x` first, and the expression
  // case multiplies the operand by `x` under its read lock.
  OV_CHECK(x.ensure_exists());
  if (const Variable* y = std::get_if<Variable>(&o)) return x.mul_var(*y);
  return std::get<ExprContent>(o).read([&](const Expression& e) { return e.mul_var(x); });
}

// Each binds one op into `variable_operator`.
PyResult<Ref> add_forward(PyObject* a, PyObject* b) { return variable_operator(a, b, add_op); }
PyResult<Ref> sub_forward(PyObject* a, PyObject* b) { return variable_operator(a, b, sub_op); }
PyResult<Ref> sub_reflected(PyObject* a, PyObject* b) { return variable_operator(a, b, rsub_op); }
PyResult<Ref> mul_forward(PyObject* a, PyObject* b) { return variable_operator(a, b, mul_op); }

// The second function serves the reflected case. Addition and multiplication commute, so they
// reuse the forward op; subtraction uses `rsub_op`, so that 5 - x yields 5 - x and not x - 5.
PyResult<Ref> var_add(PyObject* a, PyObject* b) { return forward_then_reflected<&add_forward, &add_forward>(a, b); }
PyResult<Ref> var_sub(PyObject* a, PyObject* b) { return forward_then_reflected<&sub_forward, &sub_reflected>(a, b); }
PyResult<Ref> var_mul(PyObject* a, PyObject* b) { return forward_then_reflected<&mul_forward, &mul_forward>(a, b); }

// `**`: the exponent is converted inside the body, so a non-integer raises
// the integer conversion's own error instead of declining.
PyResult<Ref> var_pow(PyObject* self, PyObject* other, PyObject* modulo) {
  // The modulo is converted only to see that one was given. One that cannot be converted returns
  // NotImplemented; one that converts fails below with `modulo_not_supported`.
  auto x = operand<PyVariable, false>(self);
  if (!x) return not_implemented();
  std::optional<long long> mod;
  if (modulo != Py_None) {
    OV_PY_TRY(mod, exponent_of(modulo));
    if (!mod) return not_implemented();
  }
  InterruptGate gate;
  // Existence is checked before the modulo and the exponent, so a removed variable's error wins
  // over both.
  OV_PY_CHECK(raise_error(x->value().ensure_exists()));
  if (mod) return fixed::modulo_not_supported();
  OV_PY_TRY(long long n, FromPy<long long>::convert(other));
  // Example: x ** 3 calls `pow(3, &gate)`, x ** -1 fails with `negative_index(-1)`, and x ** 2.5
  // raises the `long long` conversion's error.
  if (n < 0) return fixed::negative_index(n);
  // `pow` receives the gate, and `gate.finish` turns `pow`'s result into the slot's answer.
  return gate.finish(x->value().pow(static_cast<std::uint64_t>(n), &gate));
}

// No existence check here; `neg()`'s result, error or expression, goes straight to
// `new_expression`.
PyResult<Ref> var_neg(const SelfRef<PyVariable>& self) { return new_expression(self->neg()); }

constexpr const char* kVariableNewDoc =
    "Parameters\n----------\nname : str\n    A name not yet taken in the environment.\nvtype : PyVtype\n"
    "    The variable's type (not `InvertedBinary`; use `~x` or `inv()`).\nbounds : PyBounds, optional\n"
    "    Bounds that fit the type; by default the type's own bounds.\nenv : PyEnvironment, optional\n"
    "    The environment; by default the active one.\n\n"
    "Raises\n------\nPyNoActiveEnvironmentFoundError\n"
    "    If no `env` is given and no environment is active.\nPyVariableNamesError\n"
    "    If the name is not a legal variable name.\nPyVariableExistsError\n"
    "    If the environment already has a variable of that name.\nPyVariableCreationError\n"
    "    If the bounds do not fit the type.\nPyUnsupportedOperationError\n"
    "    If `vtype` is `InvertedBinary`.";

using M = Members<PyVariable>;
// Registered on the class together with `kSlots` through `kFixed`.
const MemberDef kMembers[] = {
    M::constructor<"PyVariable(name, vtype, bounds=None, env=None)", &var_new>(kVariableNewDoc),
    M::getter<"id", &var_id>("The variable's id within its environment."),
    M::getter<"name", &var_name>("The variable's name."),
    M::getter<"vtype", &var_vtype>("The variable's type, a `PyVtype`."),
    M::getter<"bounds", &var_bounds>("A copy of the variable's bounds."),
    M::getter<"environment", &var_environment>("The environment the variable belongs to."),
    M::method<"is_equal($self, other)", &var_is_equal>(
        "Whether `other` is the same variable: same id in environments of equal contents."),
    M::method<"inv($self)", &var_inv>(
        "The inverted partner of a binary variable (1 - x), created on first use; the same as `~x`.\n\n"
        "Raises\n------\nPyUnsupportedOperationError\n    If the variable is not binary or inverted binary."),
    M::method<"_to_capsule($self)", &var_to_capsule>(),
    M::static_method<"_from_capsule(capsule)", &var_from_capsule>(),
};

// There is no richcompare slot here; the comparison slots come from `kVariableComparisonBlock` in
// `OV_CLASS`.
const SlotDef kSlots[] = {
    {Py_tp_hash, slot_fn<&hash_entry<&var_hash>>()},
    {Py_tp_str, slot_fn<&unary_entry<&var_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&var_repr>>()},
    {Py_nb_invert, slot_fn<&unary_entry<&var_invert>>()},
    {Py_nb_add, slot_fn<&binary_entry<&var_add>>()},
    {Py_nb_subtract, slot_fn<&binary_entry<&var_sub>>()},
    {Py_nb_multiply, slot_fn<&binary_entry<&var_mul>>()},
    {Py_nb_power, slot_fn<&ternary_entry<&var_pow>>()},
    {Py_nb_negative, slot_fn<&unary_entry<&var_neg>>()},
};

const MemberBlock kFixed{kMembers, kSlots};

}  // namespace

// Not subclassable; the class combines `kFixed` with the comparison block.
OV_CLASS(PyVariable, kNotSubclassable,
         "A decision variable of an environment; combine variables with operators into expressions."
         OV_STRICT_ORDERING_DOC,
         kFixed, kVariableComparisonBlock);

PyResult<Variable> extract_variable(PyObject* o) {
  // Accepts a `PyVariable` or an object whose `_v` is one; the lambda returns a copy of the
  // handle.
  return extract_native<PyVariable>(o, g_v_attr, "_v", "Expected (Py)Variable",
                                    [](const Variable& v) { return v; });
}

PyResult<std::optional<Variable>> find_variable(PyObject* o) {
  // Like `extract_variable`, but yields an empty optional where `find_native` finds nothing.
  return find_native<PyVariable>(o, g_v_attr, "_v", [](const Variable& v) { return v; });
}

PyResult<Ref> variables_to_list(std::vector<Variable> vars) {
  // `PyList_New` makes a list of the final length with empty slots, and each slot is filled
  // exactly once below.
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(vars.size()))));
  for (std::size_t i = 0; i < vars.size(); ++i) {
    // If making an object fails part-way, the list is dropped with the items set so far and the
    // error is returned.
    OV_PY_TRY(Ref item, new_object<PyVariable>(std::move(vars[i])));
    // `PyList_SET_ITEM` steals the reference, hence `release()`.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

PyStatus refuse_inverted_binary(Vtype vtype) {
  // Every other type passes. `InvertedBinary` gets an UnsupportedOperation error that points to
  // `inv` and `~`.
  if (vtype != Vtype::InvertedBinary) return None{};
  return to_py_err(Error(ErrorKind::UnsupportedOperation,
                         "cannot create an inverted binary variable directly. Use the '.inv` "
                         "method or the '~' operator."));
}

}  // namespace ov::py
