// `PyExpression`: construction, shape queries, coefficient lookup,
// evaluation on values, substitution, separation, the two equality tests and
// capsules; the operand conversions shared with `PyVariable`. Arithmetic is in
// py_expression_ops.cpp, term listing in py_expression_terms.cpp.
#include "python/expr/py_expression.h"

#include "core/ops/utils.h"
#include "core/sample_source.h"
#include "core/util/ordered_map.h"
#include "io/expr/expression_text.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/exceptions.h"
#include "python/binding/members.h"
#include "python/binding/union_param.h"
#include "python/expr/comparison.h"
#include "python/expr/py_environment.h"
#include "python/expr/py_variable.h"
#include "python/sol/py_solution.h"
#include "python/sol/sample_keys.h"
#include "python/sol/solution_blocks.h"
#include "serializer/versionize.h"
#include "core/solution/sample_view.h"

namespace ov::py {

namespace {

// Handed to `find_native` and `extract_native` with the attribute name `_expr`, so objects that
// wrap an expression in `_expr` are accepted as expressions. It starts null.
PyObject* g_expr_attr = nullptr;

// There are two capsule names, one for each holder kind: plain expressions use the first and
// models use the second. `expr_from_capsule` accepts either name and restores the matching holder.
constexpr const char* kCapsuleExpr = "builtins.capsule.PyExprContent.Expr";
constexpr const char* kCapsuleModel = "builtins.capsule.PyExprContent.Model";

// ---- construction ----

PyResult<Ref> expr_new(PyTypeObject* cls, std::optional<SharedEnvironment> env) {
  OV_PY_TRY(SharedEnvironment target, given_or_active(std::move(env)));
  return new_object_of_type<PyExpression>(cls, ExprContent::fresh(Expression(std::move(target))));
}

// The scalar is added to an expression made from the environment alone. The environment is
// resolved the same way as in the constructor.
PyResult<Ref> expr_const(double val, std::optional<SharedEnvironment> env) {
  OV_PY_TRY(SharedEnvironment target, given_or_active(std::move(env)));
  Expression e(std::move(target));
  e.add_assign_scalar(val);
  return new_expression(std::move(e));
}

// Each content is copied first. The copies are then deep-cloned together, so every clone shares
// one new environment instead of each getting its own.
PyResult<Ref> expr_deep_clone_many(std::vector<ExprContent> exprs) {
  std::vector<Expression> copies;
  copies.reserve(exprs.size());
  for (const ExprContent& c : exprs) copies.push_back(c.copy());
  exprs.clear();
  OV_PY_TRY(std::vector<Expression> clones, raise_error(Expression::deep_clone_many(copies)));
  // `PyList_SET_ITEM` steals each item's reference, so `release` hands ownership to the list. If a
  // later item fails, the list is dropped with its unfilled slots still null, which CPython's list
  // deallocator accepts.
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(clones.size()))));
  for (std::size_t i = 0; i < clones.size(); ++i) {
    OV_PY_TRY(Ref item, new_expression(std::move(clones[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// ---- shape ----

NewObject<PyEnvironment> expr_environment(const SelfRef<PyExpression>& self) {
  return NewObject<PyEnvironment>{self->read([](const Expression& e) { return e.env(); })};
}

std::size_t expr_num_variables(const SelfRef<PyExpression>& self) {
  return self->read([](const Expression& e) { return e.num_variables(); });
}

PyResult<Ref> expr_variables(const SelfRef<PyExpression>& self) {
  return variables_to_list(self->read([](const Expression& e) { return e.variables(); }));
}

std::uint64_t expr_degree(const SelfRef<PyExpression>& self) {
  return self->read([](const Expression& e) { return e.degree(); });
}
bool expr_is_constant(const SelfRef<PyExpression>& self) {
  return self->read([](const Expression& e) { return e.is_constant(); });
}
bool expr_has_quadratic(const SelfRef<PyExpression>& self) {
  return self->read([](const Expression& e) { return e.has_quadratic(); });
}
bool expr_has_higher_order(const SelfRef<PyExpression>& self) {
  return self->read([](const Expression& e) { return e.has_higher_order(); });
}

// ---- coefficients ----

double expr_get_offset(const SelfRef<PyExpression>& self) {
  return self->read([](const Expression& e) { return e.offset(); });
}

// The variable is looked up by id only. A variable from another environment with a matching id is
// therefore read as this environment's variable.
double expr_get_linear(const SelfRef<PyExpression>& self, Variable var) {
  return self->read([&](const Expression& e) { return e.get_linear(var.id()); });
}

double expr_get_quadratic(const SelfRef<PyExpression>& self, Variable u, Variable v) {
  return self->read([&](const Expression& e) { return e.get_quadratic(u.id(), v.id()); });
}

// The ids keep the order of `vars`, one id per variable, duplicates included.
std::vector<VarId> ids_of(const std::vector<Variable>& vars) {
  std::vector<VarId> ids;
  ids.reserve(vars.size());
  for (const Variable& v : vars) ids.push_back(v.id());
  return ids;
}

// The ids are taken before the expression is read, so the conversion happens outside the `read`
// call.
double expr_get_higher_order(const SelfRef<PyExpression>& self, std::vector<Variable> vars) {
  std::vector<VarId> ids = ids_of(vars);
  return self->read([&](const Expression& e) { return e.get_higher_order(ids); });
}

// ---- substitution and separation ----

PyResult<Ref> expr_separate(const SelfRef<PyExpression>& self, std::vector<Variable> variables) {
  // A failure from the core `separate` is raised before any Python object is made.
  OV_PY_TRY(auto parts, raise_error(self->read([&](const Expression& e) { return e.separate(variables); })));
  OV_PY_TRY(Ref first, new_expression(std::move(parts.first)));
  OV_PY_TRY(Ref second, new_expression(std::move(parts.second)));
  // `PyTuple_Pack` adds its own references, so `first` and `second` can drop theirs when they go
  // out of scope. A null tuple becomes the pending Python error.
  Ref tuple = Ref::steal(PyTuple_Pack(2, first.get(), second.get()));
  if (!tuple) return PythonError::fetch();
  return tuple;
}

using Replacement = std::variant<Variable, ExprContent>;

// `substitute`'s replacement: a variable, else an expression.
struct ReplacementArg {
  Replacement value;

  static PyResult<ReplacementArg> from_py(PyObject* o) {
    static constexpr std::array<const char*, 2> kNames = {"Var", "Expr"};
    return extract_union<ReplacementArg>(
        o, "Replacement", kNames,
        [](PyObject* x) -> PyResult<ReplacementArg> {
          OV_PY_TRY(Variable v, extract_variable(x));
          return ReplacementArg{Replacement(std::move(v))};
        },
        [](PyObject* x) -> PyResult<ReplacementArg> {
          OV_PY_TRY(ExprContent c, extract_expression(x));
          return ReplacementArg{Replacement(std::move(c))};
        });
  }
};

// An expression holding only the variable `v`, built in `v`'s own environment.
Expression variable_expression(const Variable& v) { return utils::variable_to_expression(v.env(), v.id()); }

PyResult<Ref> expr_substitute(const SelfRef<PyExpression>& self, Variable target, ReplacementArg replacement) {
  // Built before the receiver is locked, so an expression may replace a
  // variable of itself.
  Expression with = std::holds_alternative<Variable>(replacement.value)
                        ? variable_expression(std::get<Variable>(replacement.value))
                        : std::get<ExprContent>(replacement.value).copy();
  // The result is always a new expression, and the receiver itself is left unchanged.
  return new_expression(self->read([&](const Expression& e) { return e.substitute(target, with); }));
}

// ---- evaluation on values ----

// A sample given as a dict: values by variable name, the last entry for a
// name winning.
class NameMapSample final : public SampleSource {
 public:
  // A name set again keeps its first insertion position in `values_` and takes the new value. For
  // example, set("x", 1.0) then set("x", 2.0) leaves x at 2.0.
  void set(std::string name, double value) {
    if (double* v = values_.find(name)) {
      *v = value;
    } else {
      values_.insert(std::move(name), value);
    }
  }
  // A missing name becomes a `VariableNotExisting` error that carries the name, which is raised as
  // `PyVariableNotExistingError`.
  Result<double> value_by_name(std::string_view name) const override {
    const double* v = values_.find(name);
    if (v == nullptr) return Error(ErrorKind::VariableNotExisting, std::string(name));
    return *v;
  }

 private:
  OrderedMap<std::string, double> values_;
};

using creation::SampleDict;
using SampleIn = std::variant<SamplePosition, SampleDict>;

// A sample view is tried first. Anything else must convert as a `SampleDict`, or the union
// extraction reports that both alternatives failed.
PyResult<SampleIn> extract_sample(PyObject* o) {
  static constexpr std::array<const char*, 2> kNames = {"Sample", "Dict"};
  return extract_union<SampleIn>(
      o, "SampleIn", kNames,
      [](PyObject* x) -> PyResult<SampleIn> {
        OV_PY_TRY(SelfRef<PySampleView> view, extract_ref<PySampleView>(x));
        return SampleIn(view.value());
      },
      [](PyObject* x) -> PyResult<SampleIn> {
        OV_PY_TRY(SampleDict d, SampleDict::from_py(x));
        return SampleIn(std::move(d));
      });
}

struct SampleArg {
  SampleIn value;

  static PyResult<SampleArg> from_py(PyObject* o) {
    OV_PY_TRY(SampleIn s, extract_sample(o));
    return SampleArg{std::move(s)};
  }
};

PyResult<double> expr_evaluate_sample(const SelfRef<PyExpression>& self, SampleArg sample) {
  // A view position refers to one row, `index`, of an existing solution. The expression is
  // evaluated against that row without building a name map.
  if (const auto* at = std::get_if<SamplePosition>(&sample.value)) {
    // The solution's lock, then the expression's.
    auto s = at->solution.read();
    SampleView view(*s, static_cast<std::size_t>(at->index));
    return raise_error(self->read([&](const Expression& e) { return e.evaluate_sample(view); }));
  }
  const SampleDict& dict = std::get<SampleDict>(sample.value);
  NameMapSample values;
  for (const auto& [key, value] : dict.entries) {
    // Each key is resolved to a variable name, whether it was given as a variable or as a name. A
    // key that cannot be resolved raises before any evaluation.
    OV_PY_TRY(std::string var_name, raise_error(key.name()));
    values.set(std::move(var_name), value);
  }
  // Every variable of the environment needs a value, and a variable the
  // expression still uses but the environment no longer holds is an error,
  // never a silent 0.0.
  return raise_error(self->read([&](const Expression& e) { return e.evaluate_sample(values); }));
}

// ---- equality ----

bool expr_is_equal(const SelfRef<PyExpression>& self, ExprContent other) {
  // Both expressions are read together inside `read_with`, and the comparison itself is done by
  // `Expression::is_equal`.
  return self->read_with(other, [](const Expression& a, const Expression& b) { return Expression::is_equal(a, b); });
}

bool expr_equal_contents(const SelfRef<PyExpression>& self, ExprContent other) {
  // A model's objective is the left side whichever operand it is.
  const bool swap = other.is_model() && !self->is_model();
  return self->read_with(other, [&](const Expression& a, const Expression& b) {
    return swap ? Expression::equal_contents(b, a) : Expression::equal_contents(a, b);
  });
}

// ---- text ----

PyResult<std::string> expr_str(const SelfRef<PyExpression>& self) {
  std::string out;
  // A formatting failure is raised, and no partial text is returned.
  OV_PY_CHECK(raise_error(self->read([&](const Expression& e) { return expr::fmt_expression(e, out); })));
  return out;
}

// ---- encoding ----

PyResult<Ref> expr_encode(const SelfRef<PyExpression>& self, CompressArg compress, LevelArg level) {
  // The expression is serialized while it is being read. Compression follows the same `compress`
  // and `level` arguments as environment encoding.
  return self->read(
      [&](const Expression& e) { return blob_bytes(serialize::BlobWriter::expression(e), compress, level); });
}

PyResult<Ref> expr_serialize(const SelfRef<PyExpression>& self, CompressArg compress, LevelArg level) {
  return expr_encode(self, std::move(compress), std::move(level));
}

// The environment of a decoded expression: a given one (shared), or one
// decoded from its own blob (new, shared with nothing else).
using DecodeEnvData = std::variant<SharedEnvironment, BytesArg>;

// An environment object is tried before bytes, so an object that is an environment is never read
// as a blob.
struct DecodeEnvArg {
  DecodeEnvData value;

  static PyResult<DecodeEnvArg> from_py(PyObject* o) {
    static constexpr std::array<const char*, 2> kNames = {"Env", "Bytes"};
    OV_PY_TRY(DecodeEnvData d, extract_union<DecodeEnvData>(
                                   o, "DecodeEnvData", kNames,
                                   [](PyObject* x) -> PyResult<DecodeEnvData> {
                                     OV_PY_TRY(SharedEnvironment env, extract_environment(x));
                                     return DecodeEnvData(std::move(env));
                                   },
                                   [](PyObject* x) -> PyResult<DecodeEnvData> {
                                     OV_PY_TRY(BytesArg b, FromPy<BytesArg>::convert(x));
                                     return DecodeEnvData(b);
                                   }));
    return DecodeEnvArg{std::move(d)};
  }
};

// The target environment is settled before the expression blob is read. A given environment is
// shared, so the decoded expression joins it. Environment bytes are decoded into a new environment
// of its own.
PyResult<Ref> expr_decode(PyTypeObject*, BytesArg data, DecodeEnvArg env) {
  std::optional<SharedEnvironment> target;
  if (const auto* given = std::get_if<SharedEnvironment>(&env.value)) {
    target = *given;
  } else {
    OV_PY_TRY(VersionedPayload env_payload, read_blob(std::get<BytesArg>(env.value).data));
    OV_PY_TRY(Environment decoded, raise_error(versionize::decode_environment(env_payload)));
    target.emplace(std::move(decoded));
  }
  OV_PY_TRY(VersionedPayload payload, read_blob(data.data));
  // `decode_expression` gives a `Result`, and the `Result` overload of `new_expression` raises its
  // error.
  return new_expression(versionize::decode_expression(payload, std::move(*target)));
}

PyResult<Ref> expr_deserialize(PyTypeObject* cls, BytesArg data, DecodeEnvArg env) {
  return expr_decode(cls, data, std::move(env));
}

// ---- capsules ----

PyResult<Ref> expr_to_capsule(const SelfRef<PyExpression>& self) {
  // The holder is either a plain expression or a model, and the capsule name records which one so
  // that `_from_capsule` can rebuild the same kind.
  const auto& holder = self->holder();
  if (const auto* e = std::get_if<ExprContent::ExprHolder>(&holder)) return make_capsule(*e, kCapsuleExpr);
  return make_capsule(std::get<ExprContent::ModelHolder>(holder), kCapsuleModel);
}

PyResult<Ref> expr_from_capsule(CapsuleArg capsule) {
  OV_PY_TRY(auto holder, (read_capsule_either<ExprContent::ExprHolder, ExprContent::ModelHolder>(
                             capsule.capsule, kCapsuleExpr, kCapsuleModel)));
  // Index 0 is `ExprHolder` because it is the first type given to `read_capsule_either`. Any other
  // index is a `ModelHolder`.
  if (holder.index() == 0) return new_object<PyExpression>(ExprContent(std::get<0>(std::move(holder))));
  return new_object<PyExpression>(ExprContent(std::get<1>(std::move(holder))));
}


constexpr const char* kExpressionNewDoc =
    "Parameters\n----------\nenv : PyEnvironment, optional\n"
    "    The environment; by default the active one.\n\n"
    "Raises\n------\nPyNoActiveEnvironmentFoundError\n"
    "    If no `env` is given and no environment is active.";

using M = Members<PyExpression>;
const MemberDef kMembers[] = {
    M::constructor<"PyExpression(env=None)", &expr_new>(kExpressionNewDoc),
    M::static_method<"const(val, env=None)", &expr_const>(
        "A constant expression of value `val` in `env` (by default the active environment)."),
    M::static_method<"deep_clone_many(exprs)", &expr_deep_clone_many>(
        "Copies of the expressions, all in one new copy of their common environment."),
    M::getter<"environment", &expr_environment>("The environment the expression belongs to."),
    M::getter<"num_variables", &expr_num_variables>("The number of distinct variables in the expression."),
    M::method<"variables($self)", &expr_variables>("The distinct variables of the expression."),
    M::method<"degree($self)", &expr_degree>(
        "The highest number of variables in one term (0 for a constant)."),
    M::method<"is_constant($self)", &expr_is_constant>("Whether the expression has no variable terms."),
    M::method<"has_quadratic($self)", &expr_has_quadratic>("Whether the expression has a quadratic term."),
    M::method<"has_higher_order($self)", &expr_has_higher_order>(
        "Whether the expression has a term of more than two variables."),
    M::method<"get_offset($self)", &expr_get_offset>("The constant part of the expression."),
    M::method<"get_linear($self, var)", &expr_get_linear>("The coefficient of `var` (0.0 when absent)."),
    M::method<"get_quadratic($self, u, v)", &expr_get_quadratic>(
        "The coefficient of the term `u * v` (0.0 when absent)."),
    M::method<"get_higher_order($self, vars)", &expr_get_higher_order>(
        "The coefficient of the product of `vars` (0.0 when absent)."),
    M::method<"separate($self, variables)", &expr_separate>(
        "Split into the terms that contain one of `variables` and the rest; returns the two expressions."),
    M::method<"substitute($self, target, replacement)", &expr_substitute>(
        "A copy in which the variable `target` is replaced by a variable or expression."),
    M::method<"evaluate_sample($self, sample)", &expr_evaluate_sample>(
        "The value for one sample: a dict from variables or names to values, or a sample view.\n\n"
        "Raises\n------\nPyVariableNotExistingError\n    If the sample lacks a variable of the expression."),
    M::method<"is_equal($self, other)", &expr_is_equal>(
        "Whether `other` has the same terms in the same environment (offsets are not compared)."),
    M::method<"equal_contents($self, other)", &expr_equal_contents>(
        "Whether `other` has the same terms and offset, environments compared by contents."),
    M::method<"encode($self, compress=True, level=3)", &expr_encode>(kEncodeDoc),
    M::method<"serialize($self, compress=True, level=3)", &expr_serialize>("Alias for `encode()`."),
    M::class_method<"decode($cls, data, env)", &expr_decode>(kDecodeIntoDoc),
    M::class_method<"deserialize($cls, data, env)", &expr_deserialize>("Alias for `decode()`."),
    M::method<"_to_capsule($self)", &expr_to_capsule>(),
    M::static_method<"_from_capsule(capsule)", &expr_from_capsule>(),
};

// Only `__str__` is set here. Terms, arithmetic, comparison and evaluation come from the extra
// blocks passed to `OV_CLASS`.
const SlotDef kSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&expr_str>>()},
};

const MemberBlock kFixed{kMembers, kSlots};

}  // namespace

// Unlike `PyVariable` and `PyEnvironment`, this class can be subclassed, which is why
// `try_ops_other` tests it with `is_instance` rather than an exact type check.
OV_CLASS(PyExpression, kSubclassable,
         "A polynomial over the variables of one environment: an offset and linear, quadratic and "
         "higher-order terms." OV_STRICT_ORDERING_DOC, kFixed, kExpressionTermsBlock, kExpressionOpsBlock,
         kExpressionComparisonBlock, kExpressionEvaluationBlock);

// Accepts a `PyExpression` or an object whose `_expr` holds one. The lambda returns the content
// handle unchanged.
PyResult<ExprContent> extract_expression(PyObject* o) {
  return extract_native<PyExpression>(o, g_expr_attr, "_expr", "Expected (Py)Expression",
                                      [](const ExprContent& c) { return c; });
}

// The order of checks is: exact float, int or bool, exact variable, expression instance, `_expr`
// wrapper, variable wrapper, and finally any float-convertible object. An empty result means the
// object is not an operand, so callers can return NotImplemented.
PyResult<std::optional<OpsOther>> try_ops_other(PyObject* o) {
  // Plain numbers first: they carry no `_expr` or `_v`, and looking those up
  // would build and drop an AttributeError per operand.
  if (PyFloat_CheckExact(o)) return OpsOther(PyFloat_AS_DOUBLE(o));
  // `PyLong_CheckExact` rejects bool, because bool is a subclass of int, so `PyBool_Check` admits
  // it separately. True becomes 1.0.
  if (PyLong_CheckExact(o) || PyBool_Check(o)) {
    double v = PyLong_AsDouble(o);
    // An int too large for a double, such as 10**400, sets `OverflowError`. That error is cleared
    // and the value is treated as no operand instead of raising.
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return OpsOther(v);
  }
  // A variable object has no attributes of its own (the class cannot be
  // subclassed), so it is no expression: take it as a variable at once.
  if (Py_TYPE(o) == PyVariable::cell().class_object_or_fail()) {
    auto v = SelfRef<PyVariable>::take(o);
    // If the take fails, the object falls through to the later checks instead of failing here.
    if (v.ok()) return OpsOther(v.value().value());
  }
  // An expression object itself straight into the operand: the usual case,
  // taken before `find_native` (which would match it the same way) since its
  // optional result costs `e + e` a tenth of its time.
  if (is_instance<PyExpression>(o)) {
    auto b = SelfRef<PyExpression>::take(o);
    if (b.ok()) return OpsOther(b.value().value());
  }
  OV_PY_TRY(std::optional<ExprContent> e,
            find_native<PyExpression>(o, g_expr_attr, "_expr", [](const ExprContent& c) { return c; }));
  if (e) return OpsOther(std::move(*e));
  OV_PY_TRY(std::optional<Variable> v, find_variable(o));
  if (v) return OpsOther(std::move(*v));
  auto n = FromPy<double>::convert(o);
  if (n.ok()) return OpsOther(n.value());
  // Conversion errors marked to pass through are raised. Any other failure only means the object
  // is not a number, so the result is empty.
  if (n.error().passes_through()) return std::move(n).error();
  return std::nullopt;
}

// Unlike `try_ops_other`, this version is strict: it tries an expression, then a variable, then a
// number, and raises when none of them fits.
PyResult<OpsOther> extract_ops_other(PyObject* o) {
  static constexpr std::array<const char*, 3> kNames = {"Expr", "Var", "Num"};
  return extract_union<OpsOther>(
      o, "OpsOther", kNames,
      [](PyObject* x) -> PyResult<OpsOther> {
        OV_PY_TRY(ExprContent c, extract_expression(x));
        return OpsOther(std::move(c));
      },
      [](PyObject* x) -> PyResult<OpsOther> {
        OV_PY_TRY(Variable v, extract_variable(x));
        return OpsOther(std::move(v));
      },
      [](PyObject* x) -> PyResult<OpsOther> {
        OV_PY_TRY(double v, FromPy<double>::convert(x));
        return OpsOther(v);
      });
}

// Every expression returned to Python gets fresh content of its own.
PyResult<Ref> new_expression(Expression e) { return new_object<PyExpression>(ExprContent::fresh(std::move(e))); }

PyResult<Ref> new_expression(Result<Expression> e) {
  if (!e.ok()) return to_py_err(std::move(e).error());
  return new_expression(std::move(e).value());
}

// When a signal is pending, for example KeyboardInterrupt from Ctrl-C, the Python error is stored
// and an internal error is returned to stop the core computation.
Status InterruptGate::pass() {
  if (PyErr_CheckSignals() == 0) return ok_status();
  raised_.emplace(PythonError::fetch());
  return Error(ErrorKind::Internal, "interrupted");
}

// A stored interrupt takes precedence over the result, whether or not `r` succeeded, so the user
// sees the interrupt and not the core error it caused.
PyResult<Ref> InterruptGate::finish(Result<Expression> r) {
  if (raised_) return std::move(*raised_);
  return new_expression(std::move(r));
}

PyStatus InterruptGate::finish(Status s) {
  if (raised_) return std::move(*raised_);
  return raise_error(std::move(s));
}

// A value that does not convert to `long long` gives an empty optional and is not treated as an
// error, unless its error is marked to pass through.
PyResult<std::optional<long long>> exponent_of(PyObject* o) {
  auto r = FromPy<long long>::convert(o);
  if (r.ok()) return std::optional<long long>(r.value());
  if (r.error().passes_through()) return std::move(r).error();
  return std::optional<long long>();
}

}  // namespace ov::py
