// `PyModel`: construction, properties and views, objective and sense,
// copying, comparison, hashing, text, encoding, capsules, variable creation
// and lookup, constraint addition, substitution and specifications.
//
// Every member that writes the model copies its operand first (an
// expression, a collection, a batch of constraints: possibly views of this
// very model) and only then takes the write lock for its one core step.
#include "python/model/py_model.h"

#include <array>
#include <charconv>

#include "python/binding/members.h"
#include "python/sol/solution_blocks.h"

#include "io/model/model_text.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/core_result.h"
#include "python/binding/exceptions.h"
#include "python/binding/members.h"
#include "python/binding/numpy_array.h"
#include "python/binding/py_enums.h"
#include "python/binding/union_param.h"
#include "python/expr/py_environment.h"
#include "python/expr/py_expression.h"
#include "python/expr/py_variable.h"
#include "python/model/py_constraint.h"
#include "python/model/py_constraint_collection.h"
#include "python/model/py_model_specs.h"
#include "serializer/hashing/model.h"
#include "serializer/streamed_model.h"
#include "serializer/versionize.h"

namespace ov::py {
namespace {

// Passed to `extract_native` by both model extractors at the end, together with the attribute name
// "_m", for objects that are not a `PyModel` themselves.
PyObject* g_m_attr = nullptr;

// The names under which `_to_capsule` makes the two capsules and `_from_capsule` reads them back;
// making and reading must use the same pair of names.
constexpr const char* kModelCapsule = "builtins.capsule.PyModel";
constexpr const char* kMetadataCapsule = "builtins.capsule.PyModelMetadata";

using ModelRef = SelfRef<PyModel>;
using ModelMut = SelfMut<PyModel>;

// Every reader goes through this shared handle and takes its read lock for one step only, so no
// guard outlives the call.
const Shared<Model>& model_of(const ModelRef& self) { return self->model; }

// The new objective an `OpsOther` stands for, built before any lock of the
// model is taken (a number needs the environment handle, read at once).
// An expression of another environment must pass the model's check.
PyResult<Expression> objective_from(const Shared<Model>& model, const OpsOther& o) {
  // A number becomes a constant expression in the model's environment. Adding 0.0 turns a negative
  // zero into a positive zero and leaves every other value as it is.
  if (const auto* d = std::get_if<double>(&o)) {
    SharedEnvironment env = model.read()->environment();
    return Expression(std::move(env), 0.0 + *d);
  }
  // The operand is copied under its own holder's lock and released before the model is touched,
  // because it may be a view of this very model's objective.
  OV_PY_TRY(Expression e, raise_error([&]() -> Result<Expression> {
    if (const auto* x = std::get_if<Variable>(&o)) return x->mul_scalar(1.0);
    return std::get<ExprContent>(o).copy();
  }()));
  // The check runs under the model's read lock only. A failing check raises here, before any
  // write, so the old objective is kept.
  OV_PY_CHECK(raise_error(model.read()->adopt_expression(e)));
  return e;
}

// Bounds as the two sides were given: none at all when neither was.
std::optional<BoundsRequest> request_of(const BoundArg& lower, const BoundArg& upper) {
  // One side maps as follows: a number gives a fixed bound, `PyUnbounded` gives an open side, and
  // anything else gives no bound, so the type's default applies. For example, lower=0 with upper
  // left out gives {value(0), nullopt}.
  auto side = [](const BoundArg& a) -> std::optional<Bound> {
    if (const double* v = std::get_if<double>(&a)) return Bound::value(*v);
    if (std::holds_alternative<BoundUnbounded>(a)) return Bound::unbounded();
    return std::nullopt;
  };
  // Only when both sides are left out is there no request at all, which differs from a request
  // whose two sides are both empty.
  if (std::holds_alternative<BoundNotGiven>(lower) && std::holds_alternative<BoundNotGiven>(upper)) {
    return std::nullopt;
  }
  return BoundsRequest{side(lower), side(upper)};
}

// Binary is the default type when the caller gives no vtype.
Vtype vtype_or_binary(const std::optional<VtypeValue>& v) { return v ? v->vtype : Vtype::Binary; }

// Construction and properties.

PyResult<Ref> model_new(PyTypeObject* cls, std::optional<std::string> name, SenseArg sense,
                        std::optional<SharedEnvironment> env) {
  // Without an active environment a new one is made, and it stays inactive.
  SharedEnvironment target = env ? std::move(*env) : active_environment_if_any().value_or(SharedEnvironment::new_empty());
  // Without `env`, the active environment is used if there is one, otherwise a fresh empty one.
  Model m = Model::with_environment(std::move(name), sense.sense, std::move(target));
  // The model is wrapped in a shared handle, so later views and capsules all name this one model.
  return new_object_of_type<PyModel>(cls, PyModel::share_model(std::move(m)));
}

std::string model_name(const ModelRef& self) { return model_of(self).read()->name(); }

None model_set_name(const ModelMut& self, std::string name) {
  self->model.write()->set_name(std::move(name));
  return None{};
}

NewObject<PySense> model_sense(const ModelRef& self) {
  // The sense is handed to Python as its numeric enum code.
  return NewObject<PySense>{static_cast<std::uint8_t>(model_of(self).read()->sense())};
}

None model_set_sense_prop(const ModelMut& self, SenseArg sense) {
  self->model.write()->set_sense(sense.sense);
  return None{};
}

NewObject<PyEnvironment> model_environment(const ModelRef& self) {
  return NewObject<PyEnvironment>{model_of(self).read()->environment()};
}

std::size_t model_num_variables(const ModelRef& self) { return model_of(self).read()->num_variables(); }
// Counts the entries of the constraint collection, while `num_variables` counts the variables in
// use.
std::size_t model_num_constraints(const ModelRef& self) { return model_of(self).read()->constraints().size(); }

NewObject<PyExpression> model_objective(const ModelRef& self) {
  // Returns a view holding the model handle, not a copy, so in-place operations on it write the
  // model's objective.
  return NewObject<PyExpression>{ExprContent(model_of(self))};
}

PyStatus model_set_objective_prop(const ModelMut& self, OpsOther obj) {
  // `model.objective += x` ends by setting the objective to its own view,
  // already changed in place: there is nothing to set, and a copy here would
  // make a loop of such additions cost the square of its length.
  if (const auto* c = std::get_if<ExprContent>(&obj);
      c != nullptr && c->is_model() && std::get<ExprContent::ModelHolder>(c->holder()).same(self->model)) {
    return None{};
  }
  OV_PY_TRY(Expression e, objective_from(self->model, obj));
  // The replaced objective is moved out and returned from the lambda, so it is destroyed after the
  // write guard ends, outside the lock.
  Expression old = [&] {
    auto g = self->model.write();
    return std::exchange(g->objective(), std::move(e));
  }();
  return None{};
}

NewObject<PyConstraintCollection> model_constraints(const ModelRef& self) {
  return NewObject<PyConstraintCollection>{CcContent(model_of(self))};
}

PyStatus model_set_constraints(const ModelMut& self, CcContent coll) {
  // Cloned first under the source's own lock, since `coll` may be this model's `constraints` view.
  ConstraintCollection copy = coll.clone_collection();
  {
    // Every constraint must pass the environment check before anything is replaced. The first
    // failure raises and leaves the model's constraints as they were.
    auto g = self->model.read();
    for (std::size_t i = 0; i < copy.size(); ++i) {
      OV_PY_CHECK(raise_error(g->adopt_constraint(copy.constraint_at_index(i))));
    }
  }
  // The old collection leaves the guard's scope through the lambda, so its destruction runs
  // without the write lock.
  ConstraintCollection old = [&] {
    auto g = self->model.write();
    return std::exchange(g->constraints(), std::move(copy));
  }();
  return None{};
}

// The returned object wraps the model's metadata handle.
NewObject<PyModelMetadata> model_metadata(const ModelRef& self) { return NewObject<PyModelMetadata>{self->metadata}; }

struct MetadataArg {
  SharedMetadata map;

  // Only a `PyModelMetadata` is accepted. Its handle is taken as it is.
  static PyResult<MetadataArg> from_py(PyObject* o) {
    OV_PY_TRY(SelfRef<PyModelMetadata> md, extract_ref<PyModelMetadata>(o));
    return MetadataArg{md.value()};
  }
};

// `add_objective` takes an expression object and nothing else.
struct ExpressionOnly {
  ExprContent content;

  // A variable or number is refused here, unlike in `set_objective`. The content may be a view,
  // and `model_add_objective` copies it.
  static PyResult<ExpressionOnly> from_py(PyObject* o) {
    OV_PY_TRY(SelfRef<PyExpression> e, extract_ref<PyExpression>(o));
    return ExpressionOnly{e.value()};
  }
};

// `substitute`'s replacement: an expression (or `_expr`), else a variable.
struct Replacement {
  std::variant<ExprContent, Variable> value;

  static PyResult<Replacement> from_py(PyObject* o) {
    static constexpr std::array<const char*, 2> kNames{"Expr", "Var"};
    // Tried as an expression first, then as a variable; `kNames` labels the two alternatives in
    // that order.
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

  // The tuple order is metadata first, then model, which matches what `model_to_capsule` packs.
  static PyResult<CapsulePair> from_py(PyObject* o) {
    OV_PY_TRY(auto t, (FromPy<std::tuple<CapsuleArg, CapsuleArg>>::convert(o)));
    return CapsulePair{std::get<0>(t).capsule, std::get<1>(t).capsule};
  }
};

// Replaces only this object's metadata handle. The model itself is not locked.
None model_set_metadata(const ModelMut& self, MetadataArg metadata) {
  // The previous map is released after the assignment, outside any lock.
  SharedMetadata old = std::exchange(self.value().metadata, std::move(metadata.map));
  return None{};
}

// Objective and sense.

None model_set_sense(const ModelMut& self, SenseArg sense) { return model_set_sense_prop(self, sense); }

PyStatus model_set_objective(const ModelMut& self, OpsOther expression, std::optional<SenseArg> sense) {
  // The new objective is built and checked before the write lock.
  OV_PY_TRY(Expression e, objective_from(self->model, expression));
  std::optional<Sense> s;
  // With no sense given, `s` stays empty and is passed that way.
  if (sense) s = sense->sense;
  Expression old = [&] {
    auto g = self->model.write();
    // The previous objective is moved out first and returned, so it is freed after the guard is
    // released.
    Expression previous = std::move(g->objective());
    g->set_objective(std::move(e), s);
    return previous;
  }();
  return None{};
}

PyStatus model_add_objective(const ModelMut& self, ExpressionOnly expression) {
  // Copied first: the operand may be this model's own objective.
  Expression copy = expression.content.copy();
  // The environment check happens inside `add_assign_owned`; its error surfaces as the raised
  // exception.
  return raise_error(self->model.write()->objective().add_assign_owned(std::move(copy)));
}

// Copying, comparison, hashing, text.

NewObject<PyModel> model_deep_clone(const ModelRef& self) {
  // The clone is made under one read lock. The new object gets its own shared handle, so it shares
  // no model with `self`.
  Model copy = model_of(self).read()->deep_clone();
  return NewObject<PyModel>{PyModel::share_model(std::move(copy))};
}

bool model_equal_contents(const ModelRef& self, ModelHandles other) {
  // Both models are read-locked for the comparison, `self` first.
  auto a = model_of(self).read();
  auto b = other.model.read();
  return Model::equal_contents(*a, *b);
}

PyResult<std::uint64_t> model_hash(const ModelRef& self) {
  // This function also serves the type's hash slot, so `hash(model)` uses the same content hash.
  return raise_error(hashing::hash_model(*model_of(self).read()));
}

PyResult<std::string> model_str(const ModelRef& self) {
  std::string out;
  // Formatting writes into `out`; a formatting error is raised instead of returning partial text.
  OV_PY_CHECK(raise_error(model::fmt_model_str(*model_of(self).read(), FormatMode::plain(), out)));
  return out;
}

PyResult<std::string> model_repr(const ModelRef& self) {
  std::string out;
  OV_PY_CHECK(raise_error(model::fmt_model_repr(*model_of(self).read(), FormatMode::plain(), out)));
  return out;
}

// Encoding and capsules.

PyResult<Ref> model_encode(const ModelRef& self, CompressArg compress, LevelArg level) {
  // The read guard lives until the return statement finishes, so the model is read under the lock
  // for the whole encoding.
  auto model = model_of(self).read();
  return blob_bytes(serialize::BlobWriter::model(*model), compress, level);
}

PyResult<Ref> model_serialize(const ModelRef& self, CompressArg compress, LevelArg level) {
  return model_encode(self, std::move(compress), std::move(level));
}

PyResult<NewObject<PyModel>> model_decode(PyTypeObject*, BytesArg data) {
  // A large compressed message is read in two passes over its
  // decompression, never held whole.
  OV_PY_TRY(Model m, raise_decoded(decode_model_blob(data.data)));
  return NewObject<PyModel>{PyModel::share_model(std::move(m))};
}

PyResult<NewObject<PyModel>> model_deserialize(PyTypeObject* cls, BytesArg data) {
  return model_decode(cls, data);
}

PyResult<Ref> model_to_capsule(const ModelRef& self) {
  // Both capsules carry shared handles: the model and metadata are shared with `self`, not copied.
  OV_PY_TRY(Ref model, make_capsule(self->model, kModelCapsule));
  OV_PY_TRY(Ref metadata, make_capsule(self->metadata, kMetadataCapsule));
  // The tuple holds metadata first, then the model. `PyTuple_Pack` takes its own references, and
  // the two `Ref`s release theirs when the function returns.
  return checked_new(PyTuple_Pack(2, metadata.get(), model.get()));
}

PyResult<NewObject<PyModel>> model_from_capsule(CapsulePair capsule) {
  // The model capsule is read first; either read failing raises before a new object exists.
  OV_PY_TRY(Shared<Model> model, read_capsule<Shared<Model>>(capsule.model, kModelCapsule));
  OV_PY_TRY(SharedMetadata metadata, read_capsule<SharedMetadata>(capsule.metadata, kMetadataCapsule));
  // The new `PyModel` names the same model and metadata as the capsule's source, so changes
  // through either are seen by both.
  return NewObject<PyModel>{ModelHandles{std::move(model), std::move(metadata)}};
}

// Variables.

Result<Variable> create(const Shared<Model>& model, bool with_fallback, std::string_view name, Vtype vtype,
                        const std::optional<BoundsRequest>& bounds) {
  // One write lock covers the whole creation, so the name test and the insertion cannot interleave
  // with another thread.
  auto g = model.write();
  if (with_fallback) return g->add_variable_with_fallback(name, vtype, bounds);
  return g->add_variable(name, vtype, bounds);
}

PyResult<NewObject<PyVariable>> model_add_variable(const ModelMut& self, std::string name,
                                                   std::optional<VtypeValue> vtype, BoundArg lower, BoundArg upper) {
  // An inverted binary type is refused before any lock, so no variable is made.
  OV_PY_CHECK(refuse_inverted_binary(vtype_or_binary(vtype)));
  // The request is derived once from the two sides and passed with the name to the core, whose
  // errors are raised as they come.
  OV_PY_TRY(Variable v,
            raise_error(create(self->model, false, name, vtype_or_binary(vtype), request_of(lower, upper))));
  return NewObject<PyVariable>{std::move(v)};
}

PyResult<NewObject<PyVariable>> model_add_variable_with_fallback(const ModelMut& self, std::string name,
                                                                 std::optional<VtypeValue> vtype, BoundArg lower,
                                                                 BoundArg upper) {
  OV_PY_CHECK(refuse_inverted_binary(vtype_or_binary(vtype)));
  // The same path as `add_variable`, except that `create` takes the fallback branch for a taken
  // name.
  OV_PY_TRY(Variable v,
            raise_error(create(self->model, true, name, vtype_or_binary(vtype), request_of(lower, upper))));
  return NewObject<PyVariable>{std::move(v)};
}

// The shape of `add_variables`: axis lengths.
struct Shape {
  std::vector<std::uint64_t> axes;

  // A single integer gives a one-axis shape: 5 becomes {5}. A sequence gives one axis per item,
  // and an empty sequence gives no axes.
  static PyResult<Shape> from_py(PyObject* o) {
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

// Element failures are reported through `fail` with the core's error chain appended, not as a
// normal returned error.
[[noreturn]] void element_failure(const char* what, PythonError e) {
  fail(std::string(what) + ": " + error_chain_text(e.value()));
}

// The most variables `add_variables` makes room for before creating them.
// Exercised by bench/python/model_bench.py add_variables 1000x1000; not tuned.
constexpr std::uint64_t kReserveCap = std::uint64_t{1} << 22;

// What `add_variables` made, in row-major order, and the shape to give it.
// The body returns it; the array is built by the result conversion, once
// the model is no longer borrowed and no lock is held: NumPy may release
// the interpreter lock (and its first import runs Python), and the model
// must stay usable by other threads meanwhile.
struct VariableGrid {
  // The handle that every variable built from `ids` shares.
  SharedEnvironment env;
  // The ids in row-major order; their count is the product of `axes`, or 0 if any axis is 0.
  std::vector<VarId> ids;
  std::vector<std::uint64_t> axes;
};

}  // namespace

template <>
struct ToPy<VariableGrid> {
  // For a 2x3 grid, there are six ids and `axes` is {2,3}, so six objects are made and shaped into
  // the array.
  static PyResult<Ref> convert(const VariableGrid& grid) {
    std::vector<Ref> items;
    items.reserve(grid.ids.size());
    // Every variable holds a handle to the one environment: counted in one
    // step instead of an atomic step each (model_bench, add_variables).
    SharedEnvironment::HandleBatch handles(grid.env, grid.ids.size());
    for (VarId id : grid.ids) {
      auto obj = new_object<PyVariable>(Variable(handles.take(), id));
      // Failing to make one element's object ends the conversion through `fail` instead of
      // returning a partial array.
      if (!obj.ok()) element_failure("cannot convert to Any", std::move(obj).error());
      items.push_back(std::move(obj).value());
    }
    // The objects go straight into the slots of the new array: nothing
    // probes them for nested data or array protocols.
    return numpy::new_object_array(items, grid.axes);
  }
};

namespace {

// The element names of a grid in row-major order ("x" then "0,1" for index
// (0, 1)), each hashed for the environment's name index and its index slot
// loaded `kAhead` names before it is used, so that the cache misses of a
// large batch overlap instead of coming one after the other. Exercised by
// bench/python/model_bench.py add_variables 1000x1000; not tuned.
class GridNames {
 public:
  // The number of names built ahead of their use, which is also the size of the ring of name and
  // hash slots.
  static constexpr std::size_t kAhead = 16;

  // The constructor fills the first min(count, kAhead) slots, so with count 3 only slots 0 to 2
  // are made.
  GridNames(const Environment& env, std::string_view base, std::string_view delimiter,
            const std::vector<std::uint64_t>& axes, std::uint64_t count)
      : env_(env), base_(base), delimiter_(delimiter), axes_(axes), index_(axes.size(), 0), count_(count) {
    while (made_ < count_ && made_ < kAhead) make_next();
  }

  // The name of element `i` and its hash; `i` counts up from 0 by one, and
  // the name stays valid until `advance()`.
  const std::string& name(std::uint64_t i) const { return names_[i % kAhead]; }
  // Returns the slot for element `i`. This is valid only while `i` lies within the `kAhead` window
  // that has not yet been advanced past.
  std::uint64_t hash(std::uint64_t i) const { return hashes_[i % kAhead]; }
  // Element `i` is used up: its slot takes the next name to come.
  void advance() {
    // `made_` is `kAhead` ahead of the element just used, so that element's slot is the one
    // reused. With `kAhead` 16, using element 0 refills slot 0 with element 16.
    if (made_ < count_) make_next();
  }

 private:
  // Builds the name at the current index, then steps the index like an odometer, with the last
  // axis fastest. With base "x", delimiter "," and axes {2,3}, the names are x0,0, x0,1, x0,2,
  // x1,0 and so on.
  void make_next() {
    std::string& s = names_[made_ % kAhead];
    s.assign(base_);
    // With no axes, the name is the base alone, as for a zero-dimensional grid.
    for (std::size_t a = 0; a < index_.size(); ++a) {
      if (a > 0) s += delimiter_;
      // 24 characters hold any decimal `uint64_t`, which has at most 20 digits.
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, index_[a]).ptr;
      s.append(digits, end);
    }
    hashes_[made_ % kAhead] = env_.name_hash(s);
    // The hash is stored and its index slot prefetched now, `kAhead` names before
    // `add_variable_hashed` looks it up.
    env_.prefetch_name(hashes_[made_ % kAhead]);
    // Carry propagation: an axis that reaches its length resets to 0 and increments the one before
    // it. After the last element, the index wraps to all zeros, but no further name is made.
    for (std::size_t a = index_.size(); a-- > 0;) {
      if (++index_[a] < axes_[a]) break;
      index_[a] = 0;
    }
    ++made_;
  }

  // The environment is borrowed under the caller's write guard, which must outlive this object.
  const Environment& env_;
  // Views into the caller's name and delimiter strings, which stay alive for the whole loop.
  std::string_view base_;
  std::string_view delimiter_;
  // Refers to the grid's `axes`, which are not changed while names are made.
  const std::vector<std::uint64_t>& axes_;
  std::vector<std::uint64_t> index_;
  std::uint64_t count_;
  // Counts the names built so far, up to `count_`.
  std::uint64_t made_ = 0;
  std::array<std::string, kAhead> names_;
  std::array<std::uint64_t, kAhead> hashes_{};
};

PyResult<VariableGrid> model_add_variables(const ModelMut& self, std::string name, Shape shape,
                                           std::optional<VtypeValue> vtype, BoundArg lower, BoundArg upper,
                                           Given<bool> with_fallback, std::optional<std::string> delimiter) {
  const std::string delim = delimiter.value_or(",");
  const bool fallback = with_fallback.value.value_or(false);
  const Vtype vt = vtype_or_binary(vtype);
  OV_PY_CHECK(refuse_inverted_binary(vt));
  const std::optional<BoundsRequest> bounds = request_of(lower, upper);
  // Axes of length 0 make no elements but take no part in the size test.
  std::uint64_t count = 1;
  bool empty = false;
  for (std::uint64_t n : shape.axes) {
    // Zero-length axes are skipped in the product, so {0, n, m} is never tested for overflow. For
    // example, {3,0,4} multiplies to 12, and then `empty` sets the count to 0.
    if (n == 0) {
      empty = true;
      continue;
    }
    // The test runs before the multiply, so the product never exceeds `PY_SSIZE_T_MAX`. Any shape
    // that would do so fails with no variable made.
    if (count > static_cast<std::uint64_t>(PY_SSIZE_T_MAX) / n) fail("the shape has more elements than fit a size");
    count *= n;
  }
  if (empty) count = 0;
  // The variables are made in one pass under the model's and then the
  // environment's lock, with no Python object created meanwhile.
  VariableGrid grid{self->model.read()->environment(), {}, std::move(shape.axes)};
  std::optional<Error> failure;
  {
    auto model_guard = self->model.write();
    // Re-read under the model's write lock so the handle belongs to the model as locked; the
    // environment's lock is then taken after the model's.
    grid.env = model_guard->environment();
    auto w = grid.env.write();
    // Room for the whole batch up front. Capped: a hint must not itself be
    // the allocation that fails.
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(count, kReserveCap));
    // No reservation is made for an empty grid; otherwise room for at most `kReserveCap` entries
    // is reserved.
    if (count != 0) w->reserve(room);
    grid.ids.reserve(room);
    GridNames names(*w, name, delim, grid.axes, count);
    for (std::uint64_t i = 0; i < count; ++i) {
      w->prefault_stretch(static_cast<std::size_t>(i), static_cast<std::size_t>(count));
      // The fallback path does its own name lookup, so the precomputed hash is used only by the
      // plain path.
      auto id = fallback ? w->add_variable_with_fallback(names.name(i), vt, bounds)
                         : w->add_variable_hashed(names.name(i), names.hash(i), vt, bounds);
      // Stops at the first failing element. The variables made before it stay in the environment,
      // and `ids` holds only those.
      if (!id.ok()) {
        failure = std::move(id).error();
        break;
      }
      grid.ids.push_back(*id);
      names.advance();
    }
  }
  // Raised only after both guards have gone out of scope, so the failure is reported without
  // holding the model or environment lock.
  if (failure) element_failure("cannot create variable", to_py_err(std::move(*failure)));
  // The grid travels back as plain data, and the array is built by its `ToPy` conversion.
  return grid;
}

PyResult<NewObject<PyVariable>> model_get_variable(const ModelRef& self, std::string name) {
  OV_PY_TRY(Variable v, raise_error(model_of(self).read()->get_variable(name)));
  return NewObject<PyVariable>{std::move(v)};
}

PyResult<Ref> model_variables(const ModelRef& self) {
  // The variables are copied out under a guard that ends with this statement, so the Python list
  // is built without the lock.
  std::vector<Variable> vars = model_of(self).read()->variables();
  return variables_to_list(std::move(vars));
}

std::vector<NewObject<PyVtype>> model_vtypes(const ModelRef& self) {
  // The type list is copied out under a short-lived read guard; the Python objects are made after
  // it ends.
  std::vector<Vtype> vs = model_of(self).read()->vtypes();
  std::vector<NewObject<PyVtype>> out;
  out.reserve(vs.size());
  // Each type is handed over as its numeric enum code.
  for (Vtype v : vs) out.push_back(NewObject<PyVtype>{static_cast<std::uint8_t>(v)});
  return out;
}

// Constraints.

PyStatus model_add_constraint(const ModelMut& self, Shared<Constraint> constraint, std::optional<std::string> name) {
  // The model's write lock is taken first; the clone is then made under the constraint's own read
  // lock.
  auto g = self->model.write();
  Constraint copy = constraint.read()->clone();
  // The environment check adjusts the copy to the model's environment. A failure raises before the
  // insertion, so the model is unchanged.
  OV_PY_CHECK(raise_error(g->adopt_constraint(copy)));
  // The stored key is discarded here. With no name given, the collection chooses one, and a taken
  // name raises.
  OV_PY_TRY(std::string key, raise_error(g->constraints().add_constraint(std::move(copy), std::move(name))));
  return None{};
}

PyResult<std::vector<std::string>> model_add_constraints(const ModelMut& self, ConstraintsIn constraints,
                                                         std::optional<NameIn> name) {
  // Copied out of its sources before the lock: a source may be this model.
  OV_PY_CHECK(prepare(constraints, CcContent(self->model)));
  auto g = self->model.write();
  // The batch is inserted under one write lock. Insertion stops at the first failure and keeps
  // those before it, and the returned keys are in input order.
  return add_to_collection(g->constraints(), std::move(constraints), name);
}

// Substitution and specifications.

PyStatus model_substitute(const ModelMut& self, Variable target, Replacement replacement) {
  // Copied first: the replacement may be this model's own objective.
  Expression with = Expression(target.env());
  if (const auto* e = std::get_if<ExprContent>(&replacement.value)) {
    with = e->copy();
  } else {
    // A variable becomes the expression 1.0 × variable, so `substitute` always receives an
    // expression.
    OV_PY_TRY(Expression v, raise_error(std::get<Variable>(replacement.value).mul_scalar(1.0)));
    with = std::move(v);
  }
  // The replacement copy is complete before the write lock, so a view of this model's objective is
  // never read while the model is being written.
  return raise_error(self->model.write()->substitute(target, with));
}

NewObject<PyModelSpecs> model_get_specs(const ModelRef& self) {
  // The specifications are computed under one read lock and wrapped as a new object.
  return NewObject<PyModelSpecs>{model_of(self).read()->get_specs()};
}

// The comparison runs under the model's read lock against the given specs value.
bool model_satisfies(const ModelRef& self, ModelSpecs specs) { return model_of(self).read()->satisfies(specs); }

constexpr const char* kModelNewDoc =
    "Parameters\n----------\nname : str or None\n    The model's name; None gives \"unnamed\".\n"
    "sense : PySense\n    Whether the objective is minimised or maximised.\nenv : PyEnvironment or None\n"
    "    The environment of the model's variables; None takes the active one, or a new\n"
    "    environment when none is active.";
constexpr const char* kSetObjectiveDoc =
    "Replace the objective with an expression, variable or number, and set the sense when one is given.\n\n"
    "Raises\n------\nPyDifferentEnvsError\n"
    "    If the expression belongs to another environment, unless each variable it uses has the\n"
    "    same id, name and type in the model's environment.";
constexpr const char* kAddVariableDoc =
    "Create a variable in the model's environment.\n\n"
    "Parameters\n----------\nname : str\n    A name not yet taken in the environment.\n"
    "vtype : PyVtype, optional\n    The type; binary by default.\n"
    "lower, upper : float, PyUnbounded or None, optional\n"
    "    The bounds, `PyUnbounded` for an open side; a side left out (the `...` default of the\n"
    "    signature) or None takes the type's default.\n\n"
    "Returns\n-------\nPyVariable\n\n"
    "Raises\n------\nPyVariableNamesError\n    If the name is not legal.\nPyVariableExistsError\n"
    "    If the name is taken.\nPyVariableCreationError\n    If the bounds do not fit the type.";
constexpr const char* kAddVariablesDoc =
    "Create an array of variables.\n\n"
    "Parameters\n----------\nname : str\n"
    "    The prefix of the names: each element is named `name` followed by its index\n"
    "    components joined by `delimiter`, as in x1,2.\nshape : int or sequence of int\n"
    "    The array's shape.\nvtype, lower, upper\n    As for `add_variable`, the same for every element.\n"
    "with_fallback : bool, default False\n    Replace taken names as `add_variable_with_fallback` does.\n"
    "delimiter : str, optional\n    Joins the index components; \",\" by default.\n\n"
    "Returns\n-------\nnumpy.ndarray\n    An object array of the given shape holding the new variables.\n\n"
    "Raises\n------\nTypeError\n"
    "    If an argument has the wrong type, or `shape` holds a negative number.\n"
    "PyUnsupportedOperationError\n    If `vtype` is `InvertedBinary`; then no variable is made.\n"
    "PyInternalPanicError\n"
    "    \"internal panic: cannot create variable: \" and the element's error if an element cannot be\n"
    "    made: a name that is not legal (the delimiter is part of it) or taken (also its fallback\n"
    "    name), or bounds that do not fit the type; also if the shape has more elements than fit a\n"
    "    size. The variables made before the failing element stay in the environment.";
constexpr const char* kAddConstraintDoc =
    "Add a copy of a constraint, under `name` when one is given.\n\n"
    "Raises\n------\nPyDifferentEnvsError\n"
    "    If the constraint belongs to another environment, unless each variable it uses has the\n"
    "    same id, name and type in the model's environment.\n"
    "PyIllegalConstraintNameError\n    If the name is not legal.\n"
    "PyDuplicateConstraintNameError\n    If the model already has a constraint of that name.";
constexpr const char* kAddConstraintsDoc =
    "Add copies of several constraints; a dict is not accepted.\n\n"
    "Parameters\n----------\nconstraints\n"
    "    A sequence or iterable of constraints, a one-dimensional NumPy array of dtype object\n"
    "    holding constraints, a `PyConstraintCollection` (names kept), or an iterable whose items\n"
    "    are constraints or (name, constraint) or (constraint, name) pairs.\n"
    "name : str, sequence of str or None\n"
    "    None: the names given with the constraints, else generated names. A str is a prefix:\n"
    "    prefix + \"_\" + the item's name or position, or prefix + the key for a collection. A\n"
    "    sequence gives one name per constraint, and is refused for a collection or for pairs.\n\n"
    "Returns\n-------\nlist of str\n    The names under which the constraints were stored, in input order.\n\n"
    "Raises\n------\nTypeError\n    If `constraints` is none of these.\n"
    "PyDifferentEnvsError\n    As for `add_constraint`; then no constraint is added.\n"
    "PyOrvoModelError\n    If a sequence of names is refused or its length differs.\n"
    "PyDuplicateConstraintNameError\n"
    "    If a name is taken; the constraints before it stay added.";

using M = Members<PyModel>;
// Each entry pairs the signature text shown to Python with its function. Setters share their
// getter's attribute name.
const MemberDef kMembers[] = {
    M::constructor<"PyModel(name, sense, env)", &model_new>(kModelNewDoc),
    M::getter<"name", &model_name>("The model's name."),
    M::setter<"name(name)", &model_set_name>(),
    M::getter<"sense", &model_sense>("The optimisation sense, a `PySense`."),
    M::setter<"sense(sense)", &model_set_sense_prop>(),
    M::getter<"environment", &model_environment>("The environment of the model's variables."),
    M::getter<"num_variables", &model_num_variables>(
        "The number of distinct variables used by the objective and the constraints."),
    M::getter<"num_constraints", &model_num_constraints>("The number of constraints."),
    M::getter<"objective", &model_objective>(
        "The objective: a live view, so changing it changes the model. Assign an expression, a\n"
        "variable or a number to replace it (`model.objective = x + 2 * y`): the model keeps a\n"
        "copy; an expression of another environment raises `PyDifferentEnvsError`."),
    M::setter<"objective(obj)", &model_set_objective_prop>(),
    M::getter<"constraints", &model_constraints>(
        "The constraints: a live view, so changing it changes the model."),
    M::setter<"constraints(coll)", &model_set_constraints>(),
    M::getter<"_metadata", &model_metadata>(),
    M::setter<"_metadata(metadata)", &model_set_metadata>(),
    M::method<"set_sense($self, sense)", &model_set_sense>("Set the optimisation sense."),
    M::method<"set_objective($self, expression, sense=None)", &model_set_objective>(kSetObjectiveDoc),
    M::method<"add_objective($self, expression)", &model_add_objective>(
        "Add an expression to the objective.\n\n"
        "Raises\n------\nPyDifferentEnvsError\n    If the expression belongs to another environment."),
    M::method<"deep_clone($self)", &model_deep_clone>("A copy of the model in a copy of its environment."),
    M::method<"equal_contents($self, other)", &model_equal_contents>(
        "Whether `other` has the same name, sense, objective and constraints (matched by key, in any\n"
        "order), and every variable of this model's environment is in `other`'s with the same name,\n"
        "type and bounds (not the other way round)."),
    M::method<"hash($self)", &model_hash>(
        "A 64-bit hash of the model's contents, the same in every process: its name, sense,\n"
        "objective, its constraints in their order, and every variable of its environment, used or\n"
        "not, in the order they were created. So two models that `equal_contents` calls equal hash\n"
        "differently when their variables were created or their constraints added in another order,\n"
        "or when the other's environment holds more variables."),
    M::method<"encode($self, compress=True, level=3)", &model_encode>(kEncodeDoc),
    M::method<"serialize($self, compress=True, level=3)", &model_serialize>("Alias for `encode()`."),
    M::class_method<"decode($cls, data)", &model_decode>(kDecodeDoc),
    M::class_method<"deserialize($cls, data)", &model_deserialize>("Alias for `decode()`."),
    M::method<"_to_capsule($self)", &model_to_capsule>(),
    M::static_method<"_from_capsule(capsule)", &model_from_capsule>(),
    M::method<"add_variable($self, name, vtype=None, lower=..., upper=...)", &model_add_variable>(
        kAddVariableDoc),
    M::method<"add_variable_with_fallback($self, name, vtype=None, lower=..., upper=...)",
              &model_add_variable_with_fallback>(
        "As `add_variable`, but a taken name is replaced once by a generated one (the name, \"_\" and a\n"
        "short code of the id of the variable holding it) instead of raising; if that name is taken\n"
        "too, `PyVariableExistsError` is raised."),
    M::method<"add_variables($self, name, shape, vtype=None, lower=..., upper=..., with_fallback=False, delimiter=None)",
              &model_add_variables>(kAddVariablesDoc),
    M::method<"get_variable($self, name)", &model_get_variable>(
        "The variable named `name` in the model's environment.\n\n"
        "Raises\n------\nPyVariableNotExistingError\n    If there is no such variable."),
    M::method<"variables($self)", &model_variables>(
        "The distinct variables used by the objective and the constraints."),
    M::method<"vtypes($self)", &model_vtypes>(
        "The types of the variables used by the model, a list of `PyVtype`."),
    M::method<"add_constraint($self, constraint, name=None)", &model_add_constraint>(kAddConstraintDoc),
    M::method<"add_constraints($self, constraints, name)", &model_add_constraints>(kAddConstraintsDoc),
    M::method<"substitute($self, target, replacement)", &model_substitute>(
        "Replace `target` by a variable or expression in the objective and every constraint, in place;\n"
        "the target then leaves the environment."),
    M::method<"get_specs($self)", &model_get_specs>(
        "The model's specifications: its sense, types, constraint kinds, degrees and size."),
    M::method<"satisfies($self, specs)", &model_satisfies>(
        "Whether the model meets the specifications `specs`."),
};

// `str`, `repr` and `hash` route to the same functions as the formatting members and the `hash()`
// method.
const SlotDef kSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&model_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&model_repr>>()},
    {Py_tp_hash, slot_fn<&hash_entry<&model_hash>>()},
};

// Combined with the evaluation block in the class definition below.
const MemberBlock kFixed{kMembers, kSlots};

}  // namespace

// Not subclassable, so every `PyModel` instance has exactly this layout.
OV_CLASS(PyModel, kNotSubclassable,
         "An optimisation model: a name, a sense, an objective and named constraints over one environment.",
         kFixed, kModelEvaluationBlock);

PyResult<ModelHandles> extract_model(PyObject* o) {
  // The extracted handles become a snapshot of the model, while `extract_model_in_place` keeps the
  // model's own handle.
  return extract_native<PyModel>(o, g_m_attr, "_m", "Expected (Py)Model",
                                 [](const ModelHandles& h) { return PyModel::snapshot(h.model); });
}

PyResult<ModelInPlace> extract_model_in_place(PyObject* o) {
  // Wraps the model's own shared handle, so writes through the result reach the caller's model.
  return extract_native<PyModel>(o, g_m_attr, "_m", "Expected (Py)Model",
                                 [](const ModelHandles& h) { return ModelInPlace{h.model}; });
}

}  // namespace ov::py
