// `PyModel`: construction, properties and views, objective and sense,
// copying, comparison, hashing, text, encoding, capsules, variable creation
// and lookup, constraint addition, substitution and specifications.
//
// Every member that writes the model copies its operand first (an
// expression, a collection, a batch of constraints: possibly views of this
// very model) and only then takes the write lock for its one core step.
#include "python/model/py_model.h"
#include "python/binding/members.h"
#include "python/sol/solution_blocks.h"

#include "io/model/model_text.h"
#include "serializer/hashing/model.h"
#include "serializer/versionize.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/core_result.h"
#include "python/binding/exceptions.h"
#include "python/model/py_constraint.h"
#include "python/model/py_constraint_collection.h"
#include "python/binding/py_enums.h"
#include "python/expr/py_environment.h"
#include "python/expr/py_expression.h"
#include "python/model/py_model_specs.h"
#include "python/expr/py_variable.h"
#include "python/binding/union_param.h"

namespace ov::py {
namespace {

PyObject* g_m_attr = nullptr;

constexpr const char* kModelCapsule = "builtins.capsule.PyModel";
constexpr const char* kMetadataCapsule = "builtins.capsule.PyModelMetadata";

using ModelRef = SelfRef<PyModel>;
using ModelMut = SelfMut<PyModel>;

const Shared<Model>& model_of(const ModelRef& self) { return self->model; }

// The new objective an `OpsOther` stands for, built before any lock of the
// model is taken (a number needs the environment handle, read at once).
PyResult<Expression> objective_from(const Shared<Model>& model, const OpsOther& o) {
  if (const auto* e = std::get_if<ExprContent>(&o)) return e->copy();
  if (const auto* x = std::get_if<Variable>(&o)) return raise_error(x->mul_scalar(1.0));
  SharedEnvironment env = model.read()->environment();
  return Expression(std::move(env), 0.0 + std::get<double>(o));
}

// Bounds as the two sides were given: none at all when neither was.
std::optional<BoundsRequest> request_of(const BoundArg& lower, const BoundArg& upper) {
  auto side = [](const BoundArg& a) -> std::optional<Bound> {
    if (const double* v = std::get_if<double>(&a)) return Bound::value(*v);
    if (std::holds_alternative<BoundUnbounded>(a)) return Bound::unbounded();
    return std::nullopt;
  };
  if (std::holds_alternative<BoundNotGiven>(lower) && std::holds_alternative<BoundNotGiven>(upper)) {
    return std::nullopt;
  }
  return BoundsRequest{side(lower), side(upper)};
}

Vtype vtype_or_binary(const std::optional<VtypeValue>& v) { return v ? v->vtype : Vtype::Binary; }

// Construction and properties.

OV_PARAMS(kNew, "PyModel", "__new__", 3, "name", "sense", "env");
PyResult<Ref> model_new(PyTypeObject* cls, std::optional<std::string> name, SenseArg sense,
                        std::optional<SharedEnvironment> env) {
  // Without an active environment a new one is made, and it stays inactive.
  SharedEnvironment target = env ? std::move(*env) : active_environment_if_any().value_or(SharedEnvironment::new_empty());
  Model m = Model::with_environment(std::move(name), sense.sense, std::move(target));
  return new_object_of_type<PyModel>(cls, PyModel::share_model(std::move(m)));
}

std::string model_name(const ModelRef& self) { return model_of(self).read()->name(); }

OV_PARAMS(kSetName, "PyModel", "name", 1, "name");
None model_set_name(const ModelMut& self, std::string name) {
  self->model.write()->set_name(std::move(name));
  return None{};
}

NewObject<PySense> model_sense(const ModelRef& self) {
  return NewObject<PySense>{static_cast<std::uint8_t>(model_of(self).read()->sense())};
}

OV_PARAMS(kSetSenseProp, "PyModel", "sense", 1, "sense");
None model_set_sense_prop(const ModelMut& self, SenseArg sense) {
  self->model.write()->set_sense(sense.sense);
  return None{};
}

NewObject<PyEnvironment> model_environment(const ModelRef& self) {
  return NewObject<PyEnvironment>{model_of(self).read()->environment()};
}

std::size_t model_num_variables(const ModelRef& self) { return model_of(self).read()->num_variables(); }
std::size_t model_num_constraints(const ModelRef& self) { return model_of(self).read()->constraints().size(); }

NewObject<PyExpression> model_objective(const ModelRef& self) {
  return NewObject<PyExpression>{ExprContent(model_of(self))};
}

OV_PARAMS(kSetObjective, "PyModel", "objective", 1, "obj");
PyStatus model_set_objective_prop(const ModelMut& self, OpsOther obj) {
  OV_PY_TRY(Expression e, objective_from(self->model, obj));
  Expression old = [&] {
    auto g = self->model.write();
    return std::exchange(g->objective(), std::move(e));
  }();
  return None{};
}

NewObject<PyConstraintCollection> model_constraints(const ModelRef& self) {
  return NewObject<PyConstraintCollection>{CcContent(model_of(self))};
}

OV_PARAMS(kSetConstraints, "PyModel", "constraints", 1, "coll");
None model_set_constraints(const ModelMut& self, CcContent coll) {
  ConstraintCollection copy = coll.clone_collection();
  ConstraintCollection old = [&] {
    auto g = self->model.write();
    return std::exchange(g->constraints(), std::move(copy));
  }();
  return None{};
}

NewObject<PyModelMetadata> model_metadata(const ModelRef& self) { return NewObject<PyModelMetadata>{self->metadata}; }

struct MetadataArg {
  SharedMetadata map;
};

}  // namespace

template <>
struct FromPy<MetadataArg> {
  static PyResult<MetadataArg> convert(PyObject* o) {
    OV_PY_TRY(SelfRef<PyModelMetadata> md, extract_ref<PyModelMetadata>(o));
    return MetadataArg{md.value()};
  }
};

// `add_objective` takes an expression object and nothing else.
struct ExpressionOnly {
  ExprContent content;
};

template <>
struct FromPy<ExpressionOnly> {
  static PyResult<ExpressionOnly> convert(PyObject* o) {
    OV_PY_TRY(SelfRef<PyExpression> e, extract_ref<PyExpression>(o));
    return ExpressionOnly{e.value()};
  }
};

// `substitute`'s replacement: an expression (or `_expr`), else a variable.
struct Replacement {
  std::variant<ExprContent, Variable> value;
};

template <>
struct FromPy<Replacement> {
  static PyResult<Replacement> convert(PyObject* o) {
    static constexpr std::array<const char*, 2> kNames{"Expr", "Var"};
    return extract_union<Replacement>(
        o, "Replacement", kNames,
        [](PyObject* x) -> PyResult<Replacement> {
          OV_PY_TRY(ExprContent e, extract_expression(x));
          return Replacement{std::move(e)};
        },
        [](PyObject* x) -> PyResult<Replacement> {
          OV_PY_TRY(Variable v, extract_variable(x));
          return Replacement{std::move(v)};
        });
  }
};

// `_from_capsule`'s pair of capsules, metadata first.
struct CapsulePair {
  PyObject* metadata;
  PyObject* model;
};

template <>
struct FromPy<CapsulePair> {
  static PyResult<CapsulePair> convert(PyObject* o) {
    OV_PY_TRY(auto t, (FromPy<std::tuple<CapsuleArg, CapsuleArg>>::convert(o)));
    return CapsulePair{std::get<0>(t).capsule, std::get<1>(t).capsule};
  }
};

namespace {

OV_PARAMS(kSetMetadata, "PyModel", "_metadata", 1, "metadata");
None model_set_metadata(const ModelMut& self, MetadataArg metadata) {
  // The previous map is released after the assignment, outside any lock.
  SharedMetadata old = std::exchange(self.value().metadata, std::move(metadata.map));
  return None{};
}

// Objective and sense.

OV_PARAMS(kSetSense, "PyModel", "set_sense", 1, "sense");
None model_set_sense(const ModelMut& self, SenseArg sense) { return model_set_sense_prop(self, sense); }

OV_PARAMS(kSetObjectiveM, "PyModel", "set_objective", 1, "expression", "sense");
PyStatus model_set_objective(const ModelMut& self, OpsOther expression, std::optional<SenseArg> sense) {
  OV_PY_TRY(Expression e, objective_from(self->model, expression));
  std::optional<Sense> s;
  if (sense) s = sense->sense;
  Expression old = [&] {
    auto g = self->model.write();
    Expression previous = std::move(g->objective());
    g->set_objective(std::move(e), s);
    return previous;
  }();
  return None{};
}

OV_PARAMS(kAddObjective, "PyModel", "add_objective", 1, "expression");
PyStatus model_add_objective(const ModelMut& self, ExpressionOnly expression) {
  // Copied first: the operand may be this model's own objective.
  Expression copy = expression.content.copy();
  return raise_error(self->model.write()->objective().add_assign_owned(std::move(copy)));
}

// Copying, comparison, hashing, text.

NewObject<PyModel> model_deep_clone(const ModelRef& self) {
  Model copy = model_of(self).read()->deep_clone();
  return NewObject<PyModel>{PyModel::share_model(std::move(copy))};
}

OV_PARAMS(kEqualContents, "PyModel", "equal_contents", 1, "other");
bool model_equal_contents(const ModelRef& self, ModelHandles other) {
  auto a = model_of(self).read();
  auto b = other.model.read();
  return Model::equal_contents(*a, *b);
}

PyResult<std::uint64_t> model_hash(const ModelRef& self) {
  return raise_error(hashing::hash_model(*model_of(self).read()));
}

PyResult<std::string> model_str(const ModelRef& self) {
  std::string out;
  OV_PY_CHECK(raise_error(model::fmt_model_str(*model_of(self).read(), FormatMode::plain(), out)));
  return out;
}

PyResult<std::string> model_repr(const ModelRef& self) {
  std::string out;
  OV_PY_CHECK(raise_error(model::fmt_model_repr(*model_of(self).read(), FormatMode::plain(), out)));
  return out;
}

// Encoding and capsules.

OV_PARAMS(kEncode, "PyModel", "encode", 0, "compress", "level");
PyResult<Ref> model_encode(const ModelRef& self, CompressArg compress, LevelArg level) {
  OV_PY_TRY(std::string blob, raise_error(serialize::encode_model(*model_of(self).read(), compress_flag(compress),
                                                                  compress_level(level))));
  return checked_new(PyBytes_FromStringAndSize(blob.data(), static_cast<Py_ssize_t>(blob.size())));
}

OV_PARAMS(kSerialize, "PyModel", "serialize", 0, "compress", "level");
PyResult<Ref> model_serialize(const ModelRef& self, CompressArg compress, LevelArg level) {
  return unwind::catch_panic([&] { return model_encode(self, std::move(compress), std::move(level)); });
}

OV_PARAMS(kDecode, "PyModel", "decode", 1, "data");
PyResult<NewObject<PyModel>> model_decode(PyTypeObject*, BytesArg data) {
  OV_PY_TRY(VersionedPayload payload, read_blob(data.data));
  OV_PY_TRY(Model m, raise_error(versionize::decode_model(payload)));
  return NewObject<PyModel>{PyModel::share_model(std::move(m))};
}

OV_PARAMS(kDeserialize, "PyModel", "deserialize", 1, "data");
PyResult<NewObject<PyModel>> model_deserialize(PyTypeObject* cls, BytesArg data) {
  return unwind::catch_panic([&] { return model_decode(cls, data); });
}

PyResult<Ref> model_to_capsule(const ModelRef& self) {
  OV_PY_TRY(Ref model, make_capsule(self->model, kModelCapsule));
  OV_PY_TRY(Ref metadata, make_capsule(self->metadata, kMetadataCapsule));
  return checked_new(PyTuple_Pack(2, metadata.get(), model.get()));
}

OV_PARAMS(kFromCapsule, "PyModel", "_from_capsule", 1, "capsule");
PyResult<NewObject<PyModel>> model_from_capsule(CapsulePair capsule) {
  OV_PY_TRY(Shared<Model> model, read_capsule<Shared<Model>>(capsule.model, kModelCapsule));
  OV_PY_TRY(SharedMetadata metadata, read_capsule<SharedMetadata>(capsule.metadata, kMetadataCapsule));
  return NewObject<PyModel>{ModelHandles{std::move(model), std::move(metadata)}};
}

// Variables.

Result<Variable> create(const Shared<Model>& model, bool with_fallback, std::string_view name, Vtype vtype,
                        const std::optional<BoundsRequest>& bounds) {
  auto g = model.write();
  if (with_fallback) return g->add_variable_with_fallback(name, vtype, bounds);
  return g->add_variable(name, vtype, bounds);
}

OV_PARAMS(kAddVariable, "PyModel", "add_variable", 1, "name", "vtype", "lower", "upper");
PyResult<NewObject<PyVariable>> model_add_variable(const ModelMut& self, std::string name,
                                                   std::optional<VtypeValue> vtype, BoundArg lower, BoundArg upper) {
  OV_PY_TRY(Variable v,
            raise_error(create(self->model, false, name, vtype_or_binary(vtype), request_of(lower, upper))));
  return NewObject<PyVariable>{std::move(v)};
}

OV_PARAMS(kAddVariableFb, "PyModel", "add_variable_with_fallback", 1, "name", "vtype", "lower", "upper");
PyResult<NewObject<PyVariable>> model_add_variable_with_fallback(const ModelMut& self, std::string name,
                                                                 std::optional<VtypeValue> vtype, BoundArg lower,
                                                                 BoundArg upper) {
  OV_PY_TRY(Variable v,
            raise_error(create(self->model, true, name, vtype_or_binary(vtype), request_of(lower, upper))));
  return NewObject<PyVariable>{std::move(v)};
}

// The shape of `add_variables`: axis lengths.
struct Shape {
  std::vector<std::uint64_t> axes;
};

}  // namespace

template <>
struct FromPy<Shape> {
  static PyResult<Shape> convert(PyObject* o) {
    static constexpr std::array<const char*, 2> kNames{"Tuple", "Single"};
    return extract_union<Shape>(
        o, "Shape", kNames,
        [](PyObject* x) -> PyResult<Shape> {
          OV_PY_TRY(std::vector<std::uint64_t> v, FromPy<std::vector<std::uint64_t>>::convert(x));
          return Shape{std::move(v)};
        },
        [](PyObject* x) -> PyResult<Shape> {
          OV_PY_TRY(std::uint64_t n, FromPy<std::uint64_t>::convert(x));
          return Shape{{n}};
        });
  }
};

namespace {

// numpy, imported on first use.
PyObject* g_numpy = nullptr;

PyResult<PyObject*> numpy() {
  if (g_numpy == nullptr) {
    g_numpy = PyImport_ImportModule("numpy");
    if (g_numpy == nullptr) return PythonError::fetch();
  }
  return g_numpy;
}

[[noreturn]] void element_failure(const char* what, PythonError e) {
  fail(std::string(what) + ": " + error_chain_text(e.value()));
}

// The most variables `add_variables` makes room for before creating them.
constexpr std::uint64_t kReserveCap = std::uint64_t{1} << 22;

OV_PARAMS(kAddVariables, "PyModel", "add_variables", 2, "name", "shape", "vtype", "lower", "upper", "with_fallback",
          "delimiter");
PyResult<Ref> model_add_variables(const ModelMut& self, std::string name, Shape shape, std::optional<VtypeValue> vtype,
                                  BoundArg lower, BoundArg upper, Given<bool> with_fallback,
                                  std::optional<std::string> delimiter) {
  const std::string delim = delimiter.value_or(",");
  const bool fallback = with_fallback.value.value_or(false);
  const Vtype vt = vtype_or_binary(vtype);
  const std::optional<BoundsRequest> bounds = request_of(lower, upper);
  // Axes of length 0 make no elements but take no part in the size test.
  std::uint64_t count = 1;
  bool empty = false;
  for (std::uint64_t n : shape.axes) {
    if (n == 0) {
      empty = true;
      continue;
    }
    if (count > static_cast<std::uint64_t>(PY_SSIZE_T_MAX) / n) fail("the shape has more elements than fit a size");
    count *= n;
  }
  if (empty) count = 0;
  OV_PY_TRY(PyObject * np, numpy());
  OV_PY_TRY(Ref flat, checked_new(PyList_New(static_cast<Py_ssize_t>(count))));
  // The variables are made in one pass under the model's and then the
  // environment's lock, with no Python object created meanwhile; they are
  // wrapped in a second pass with no lock held.
  SharedEnvironment env = self->model.read()->environment();
  std::vector<VarId> ids;
  std::optional<Error> failure;
  {
    auto model_guard = self->model.write();
    env = model_guard->environment();
    auto w = env.write();
    // Room for the whole batch up front. Capped: a hint must not itself be
    // the allocation that fails.
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(count, kReserveCap));
    if (count != 0) w->reserve(room);
    ids.reserve(room);
    std::vector<std::uint64_t> index(shape.axes.size(), 0);
    std::string element_name;
    for (std::uint64_t i = 0; i < count; ++i) {
      element_name = name;
      for (std::size_t a = 0; a < index.size(); ++a) {
        if (a > 0) element_name += delim;
        element_name += std::to_string(index[a]);
      }
      auto id = fallback ? w->add_variable_with_fallback(element_name, vt, bounds)
                         : w->add_variable(element_name, vt, bounds);
      if (!id.ok()) {
        failure = std::move(id).error();
        break;
      }
      ids.push_back(*id);
      for (std::size_t a = index.size(); a-- > 0;) {
        if (++index[a] < shape.axes[a]) break;
        index[a] = 0;
      }
    }
  }
  if (failure) element_failure("cannot create variable", to_py_err(std::move(*failure)));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto obj = new_object<PyVariable>(Variable(env, ids[i]));
    if (!obj.ok()) element_failure("cannot convert to Any", std::move(obj).error());
    PyList_SET_ITEM(flat.get(), static_cast<Py_ssize_t>(i), obj.value().release());
  }
  // The elements go into a one-axis object array first (a list given to the
  // array constructor directly could be read as nested data), then reshaped.
  // `fromiter` stores each element as it is, without probing it for array
  // protocols as the constructor and slice assignment do.
  Ref object_dtype = Ref::steal(PyObject_GetAttrString(np, "object_"));
  if (!object_dtype) return PythonError::fetch();
  OV_PY_TRY(Ref arr, checked_new(PyObject_CallMethod(np, "fromiter", "OOn", flat.get(), object_dtype.get(),
                                                     static_cast<Py_ssize_t>(count))));
  OV_PY_TRY(Ref dims, checked_new(PyTuple_New(static_cast<Py_ssize_t>(shape.axes.size()))));
  for (std::size_t a = 0; a < shape.axes.size(); ++a) {
    PyObject* n = PyLong_FromUnsignedLongLong(shape.axes[a]);
    if (n == nullptr) return PythonError::fetch();
    PyTuple_SET_ITEM(dims.get(), static_cast<Py_ssize_t>(a), n);
  }
  return checked_new(PyObject_CallMethod(arr.get(), "reshape", "(O)", dims.get()));
}

OV_PARAMS(kGetVariable, "PyModel", "get_variable", 1, "name");
PyResult<NewObject<PyVariable>> model_get_variable(const ModelRef& self, std::string name) {
  OV_PY_TRY(Variable v, raise_error(model_of(self).read()->get_variable(name)));
  return NewObject<PyVariable>{std::move(v)};
}

PyResult<Ref> model_variables(const ModelRef& self) {
  std::vector<Variable> vars = model_of(self).read()->variables();
  return variables_to_list(std::move(vars));
}

std::vector<NewObject<PyVtype>> model_vtypes(const ModelRef& self) {
  std::vector<Vtype> vs = model_of(self).read()->vtypes();
  std::vector<NewObject<PyVtype>> out;
  out.reserve(vs.size());
  for (Vtype v : vs) out.push_back(NewObject<PyVtype>{static_cast<std::uint8_t>(v)});
  return out;
}

// Constraints.

OV_PARAMS(kAddConstraint, "PyModel", "add_constraint", 1, "constraint", "name");
PyStatus model_add_constraint(const ModelMut& self, Shared<Constraint> constraint, std::optional<std::string> name) {
  auto g = self->model.write();
  Constraint copy = constraint.read()->clone();
  OV_PY_TRY(std::string key, raise_error(g->constraints().add_constraint(std::move(copy), std::move(name))));
  return None{};
}

OV_PARAMS(kAddConstraints, "PyModel", "add_constraints", 2, "constraints", "name");
PyResult<std::vector<std::string>> model_add_constraints(const ModelMut& self, ConstraintsIn constraints,
                                                         std::optional<NameIn> name) {
  // Copied out of its sources before the lock: a source may be this model.
  OV_PY_CHECK(prepare(constraints));
  auto g = self->model.write();
  return add_to_collection(g->constraints(), std::move(constraints), name);
}

// Substitution and specifications.

OV_PARAMS(kSubstitute, "PyModel", "substitute", 2, "target", "replacement");
PyStatus model_substitute(const ModelMut& self, Variable target, Replacement replacement) {
  // Copied first: the replacement may be this model's own objective.
  Expression with = Expression(target.env());
  if (const auto* e = std::get_if<ExprContent>(&replacement.value)) {
    with = e->copy();
  } else {
    OV_PY_TRY(Expression v, raise_error(std::get<Variable>(replacement.value).mul_scalar(1.0)));
    with = std::move(v);
  }
  return raise_error(self->model.write()->substitute(target, with));
}

NewObject<PyModelSpecs> model_get_specs(const ModelRef& self) {
  return NewObject<PyModelSpecs>{model_of(self).read()->get_specs()};
}

OV_PARAMS(kSatisfies, "PyModel", "satisfies", 1, "specs");
bool model_satisfies(const ModelRef& self, ModelSpecs specs) { return model_of(self).read()->satisfies(specs); }

const MemberDef kMembers[] = {
    getter_def("name", &getter_entry<&model_name>),
    setter_def("name", &setter_entry<kSetName, &model_set_name>),
    getter_def("sense", &getter_entry<&model_sense>),
    setter_def("sense", &setter_entry<kSetSenseProp, &model_set_sense_prop>),
    getter_def("environment", &getter_entry<&model_environment>),
    getter_def("num_variables", &getter_entry<&model_num_variables>),
    getter_def("num_constraints", &getter_entry<&model_num_constraints>),
    getter_def("objective", &getter_entry<&model_objective>),
    setter_def("objective", &setter_entry<kSetObjective, &model_set_objective_prop>),
    getter_def("constraints", &getter_entry<&model_constraints>),
    setter_def("constraints", &setter_entry<kSetConstraints, &model_set_constraints>),
    getter_def("_metadata", &getter_entry<&model_metadata>),
    setter_def("_metadata", &setter_entry<kSetMetadata, &model_set_metadata>),
    method_def("set_sense", as_cfunction(&fastcall_entry<kSetSense, &model_set_sense>), kFastcall,
               "set_sense($self, sense)\n--\n\n"),
    method_def("set_objective", as_cfunction(&fastcall_entry<kSetObjectiveM, &model_set_objective>), kFastcall,
               "set_objective($self, expression, sense=None)\n--\n\n"),
    method_def("add_objective", as_cfunction(&fastcall_entry<kAddObjective, &model_add_objective>), kFastcall,
               "add_objective($self, expression)\n--\n\n"),
    method_def("deep_clone", as_cfunction(&noargs_entry<&model_deep_clone>), METH_NOARGS,
               "deep_clone($self)\n--\n\n"),
    method_def("equal_contents", as_cfunction(&fastcall_entry<kEqualContents, &model_equal_contents>), kFastcall,
               "equal_contents($self, other)\n--\n\n"),
    method_def("hash", as_cfunction(&noargs_entry<&model_hash>), METH_NOARGS, "hash($self)\n--\n\n"),
    method_def("encode", as_cfunction(&fastcall_entry<kEncode, &model_encode>), kFastcall,
               "encode($self, compress=True, level=3)\n--\n\n"),
    method_def("serialize", as_cfunction(&fastcall_entry<kSerialize, &model_serialize>), kFastcall,
               "serialize($self, compress=True, level=3)\n--\n\n"),
    method_def("decode", as_cfunction(&fastcall_entry<kDecode, &model_decode>), kFastcall | METH_CLASS,
               "decode($cls, data)\n--\n\n"),
    method_def("deserialize", as_cfunction(&fastcall_entry<kDeserialize, &model_deserialize>), kFastcall | METH_CLASS,
               "deserialize($cls, data)\n--\n\n"),
    method_def("_to_capsule", as_cfunction(&noargs_entry<&model_to_capsule>), METH_NOARGS,
               "_to_capsule($self)\n--\n\n"),
    method_def("_from_capsule", as_cfunction(&fastcall_entry<kFromCapsule, &model_from_capsule>),
               kFastcall | METH_STATIC, "_from_capsule(capsule)\n--\n\n"),
    method_def("add_variable", as_cfunction(&fastcall_entry<kAddVariable, &model_add_variable>), kFastcall,
               "add_variable($self, name, vtype=None, lower=..., upper=...)\n--\n\n"),
    method_def("add_variable_with_fallback",
               as_cfunction(&fastcall_entry<kAddVariableFb, &model_add_variable_with_fallback>), kFastcall,
               "add_variable_with_fallback($self, name, vtype=None, lower=..., upper=...)\n--\n\n"),
    method_def("add_variables", as_cfunction(&fastcall_entry<kAddVariables, &model_add_variables>), kFastcall,
               "add_variables($self, name, shape, vtype=None, lower=..., upper=..., with_fallback=False, "
               "delimiter=None)\n--\n\n"),
    method_def("get_variable", as_cfunction(&fastcall_entry<kGetVariable, &model_get_variable>), kFastcall,
               "get_variable($self, name)\n--\n\n"),
    method_def("variables", as_cfunction(&noargs_entry<&model_variables>), METH_NOARGS, "variables($self)\n--\n\n"),
    method_def("vtypes", as_cfunction(&noargs_entry<&model_vtypes>), METH_NOARGS, "vtypes($self)\n--\n\n"),
    method_def("add_constraint", as_cfunction(&fastcall_entry<kAddConstraint, &model_add_constraint>), kFastcall,
               "add_constraint($self, constraint, name=None)\n--\n\n"),
    method_def("add_constraints", as_cfunction(&fastcall_entry<kAddConstraints, &model_add_constraints>), kFastcall,
               "add_constraints($self, constraints, name)\n--\n\n"),
    method_def("substitute", as_cfunction(&fastcall_entry<kSubstitute, &model_substitute>), kFastcall,
               "substitute($self, target, replacement)\n--\n\n"),
    method_def("get_specs", as_cfunction(&noargs_entry<&model_get_specs>), METH_NOARGS, "get_specs($self)\n--\n\n"),
    method_def("satisfies", as_cfunction(&fastcall_entry<kSatisfies, &model_satisfies>), kFastcall,
               "satisfies($self, specs)\n--\n\n"),
};

const SlotDef kSlots[] = {
    {Py_tp_new, slot_fn<&new_entry<kNew, &model_new>>()},
    {Py_tp_str, slot_fn<&unary_entry<&model_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&model_repr>>()},
    {Py_tp_hash, slot_fn<&hash_entry<&model_hash>>()},
};

const MemberBlock kFixed{kMembers, kSlots};
constexpr ClassDef kDef =
    make_class_def<PyModel>("PyModel", "builtins.PyModel", "PyModel(name, sense, env)\n--\n\n", false, &kFixed,
                            kBlockList<kModelEvaluationBlock>);
constinit ClassCell g_cell{kDef};

}  // namespace

ClassCell& PyModel::cell() { return g_cell; }

PyResult<ModelHandles> extract_model(PyObject* o) {
  return extract_native<PyModel>(o, g_m_attr, "_m", "Expected (Py)Model",
                                 [](const ModelHandles& h) { return PyModel::snapshot(h.model); });
}

}  // namespace ov::py
