// The test-only extension `_ov_testing`: built from the binding layer's own
// templates, never installed. It reaches the paths that no class of `_ov`
// exposes yet: guarded and unguarded bodies that fail, every argument-binding
// error, receiver borrows held across a callback, thread-bound objects,
// native-object and union-typed parameters, capsules and envelopes. Its
// exception classes and enumeration classes are its own copies, published
// under the same names.
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"
#include "error/error.h"
#include "python/binding/args.h"
#include "python/binding/binding.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/classes.h"
#include "python/sol/py_solution.h"
#include "python/binding/exceptions.h"
#include "python/binding/module.h"
#include "python/expr/py_bounds.h"
#include "python/binding/py_enums.h"
#include "python/binding/union_param.h"
#include "unwind/unwinder.h"

namespace ov::py::testing {
namespace {

// ---------------------------------------------------------------------------
// Classes.

struct Thing {
  using Value = std::int64_t;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

struct Pinned {
  using Value = std::int64_t;
  static constexpr bool kThreadBound = true;
  static constexpr const char* kTypePath = "ov_testing::Pinned";
  static ClassCell& cell();
};

struct Env {
  using Value = SharedEnvironment;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// Thing(value, label=None)
OV_PARAMS(kThingNew, "Thing", "__new__", 1, "value", "label");
PyResult<Ref> thing_new(PyTypeObject* cls, std::int64_t value, std::optional<std::string> label) {
  if (label && *label == "fail") fail("constructor asked to fail");
  return new_object_of_type<Thing>(cls, value);
}

std::int64_t thing_get(const SelfRef<Thing>& self) { return self.value(); }

OV_PARAMS(kThingCount, "Thing", "count", 1, "x");
PyResult<bool> thing_count(const SelfRef<Thing>& self, PyObject* x) {
  return PyLong_CheckExact(x) && PyLong_AsLongLong(x) == self.value();
}

OV_PARAMS(kThingAdd, "Thing", "add", 1, "amount");
PyResult<Ref> thing_add(const SelfMut<Thing>& self, std::int64_t amount) {
  self.value() += amount;
  return Ref::borrow(self.object());
}

// Calls `f(self)` while holding the receiver shared or exclusively.
OV_PARAMS(kThingWithShared, "Thing", "with_shared", 1, "f");
PyResult<Ref> thing_with_shared(const SelfRef<Thing>& self, PyObject* f) {
  PyObject* r = PyObject_CallOneArg(f, self.object());
  if (r == nullptr) return PythonError::fetch();
  return Ref::steal(r);
}
OV_PARAMS(kThingWithExclusive, "Thing", "with_exclusive", 1, "f");
PyResult<Ref> thing_with_exclusive(const SelfMut<Thing>& self, PyObject* f) {
  PyObject* r = PyObject_CallOneArg(f, self.object());
  if (r == nullptr) return PythonError::fetch();
  return Ref::steal(r);
}

// make(a, b=None, c=None): a static method for the binding errors.
OV_PARAMS(kThingMake, "Thing", "make", 1, "a", "b", "c");
std::tuple<std::int64_t, std::optional<std::int64_t>, std::optional<std::string>> thing_make(
    std::int64_t a, std::optional<std::int64_t> b, std::optional<std::string> c) {
  return {a, b, c};
}

// pair(a, b, c): three required parameters.
OV_PARAMS(kThingPair, "Thing", "pair", 3, "a", "b", "c");
PyResult<None> thing_pair(PyObject*, PyObject*, PyObject*) { return None{}; }

OV_PARAMS(kThingTwo, "Thing", "two", 2, "a", "b");
PyResult<None> thing_two(PyObject*, PyObject*) { return None{}; }

std::string thing_kind(PyTypeObject* cls) { return cls->tp_name; }

PyResult<std::int64_t> thing_value_get(const SelfRef<Thing>& self) { return self.value(); }
OV_PARAMS(kThingValueSet, "Thing", "value", 1, "value");
PyResult<None> thing_value_set(const SelfMut<Thing>& self, std::int64_t v) {
  self.value() = v;
  return None{};
}

std::uint64_t thing_hash(const SelfRef<Thing>& self) { return static_cast<std::uint64_t>(self.value()); }
std::size_t thing_len(const SelfRef<Thing>& self) { return static_cast<std::size_t>(self.value()); }
std::string thing_repr(const SelfRef<Thing>& self) { return "Thing(" + std::to_string(self.value()) + ")"; }

PyResult<Ref> thing_add_forward(PyObject* a, PyObject* b) {
  auto self = operand<Thing, false>(a);
  if (!self) return not_implemented();
  if (!PyLong_Check(b)) return not_implemented();
  return new_object<Thing>(self->value() + PyLong_AsLongLong(b));
}
PyResult<Ref> thing_add_reflected(PyObject* a, PyObject* b) {
  auto self = operand<Thing, false>(a);
  if (!self) return not_implemented();
  if (!PyLong_Check(b)) return not_implemented();
  return new_object<Thing>(1000 + self->value() + PyLong_AsLongLong(b));
}
PyResult<Ref> thing_add_slot(PyObject* a, PyObject* b) {
  return forward_then_reflected<&thing_add_forward, &thing_add_reflected>(a, b);
}

PyObject* thing_raw(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) { Py_RETURN_TRUE; }

// Item access through `mp_subscript` only; the class gets `sq_item` forwarding.
PyResult<Ref> thing_getitem(PyObject* self, PyObject* key) {
  OV_PY_TRY(SelfRef<Thing> b, extract_ref<Thing>(self));
  OV_PY_TRY(std::int64_t i, FromPy<std::int64_t>::convert(key));
  if (i >= b.value()) return PythonError::with_static(index_error, "past the end");
  return to_py(i * 10);
}

const MemberDef kThingMembers[] = {
    method_def("raw", as_cfunction(&thing_raw), kFastcall, nullptr),
    method_def("get", as_cfunction(&noargs_entry<&thing_get>), METH_NOARGS, "get($self)\n--\n\n"),
    method_def("count", as_cfunction(&fastcall_entry<kThingCount, &thing_count>), kFastcall,
               "count($self, x)\n--\n\n"),
    method_def("add", as_cfunction(&fastcall_entry<kThingAdd, &thing_add>), kFastcall,
               "add($self, amount)\n--\n\n"),
    method_def("with_shared", as_cfunction(&fastcall_entry<kThingWithShared, &thing_with_shared>),
               kFastcall, "with_shared($self, f)\n--\n\n"),
    method_def("with_exclusive",
               as_cfunction(&fastcall_entry<kThingWithExclusive, &thing_with_exclusive>), kFastcall,
               "with_exclusive($self, f)\n--\n\n"),
    method_def("make", as_cfunction(&fastcall_entry<kThingMake, &thing_make>), kFastcall | METH_STATIC,
               "make(a, b=None, c=None)\n--\n\n"),
    method_def("pair", as_cfunction(&fastcall_entry<kThingPair, &thing_pair>), kFastcall | METH_STATIC,
               "pair(a, b, c)\n--\n\n"),
    method_def("two", as_cfunction(&fastcall_entry<kThingTwo, &thing_two>), kFastcall | METH_STATIC,
               "two(a, b)\n--\n\n"),
    method_def("kind", as_cfunction(&noargs_entry<&thing_kind>), METH_NOARGS | METH_CLASS,
               "kind($cls)\n--\n\n"),
};
const SlotDef kThingSlots[] = {
    {Py_tp_new, slot_fn<&new_entry<kThingNew, &thing_new>>()},
    {Py_tp_hash, slot_fn<&hash_entry<&thing_hash>>()},
    {Py_mp_length, slot_fn<&len_entry<&thing_len>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&thing_repr>>()},
    {Py_nb_add, slot_fn<&binary_entry<&thing_add_slot>>()},
    {Py_mp_subscript, slot_fn<&binary_entry<&thing_getitem>>()},
};
const MemberBlock kThingBlock{kThingMembers, kThingSlots};

// The property's getter and setter come from two blocks, as class files do.
const MemberDef kThingGetter[] = {getter_def("value", &getter_entry<&thing_value_get>)};
const MemberBlock kThingGetterBlock{kThingGetter, {}};
const MemberDef kThingSetter[] = {setter_def("value", &setter_entry<kThingValueSet, &thing_value_set>)};
const MemberBlock kThingSetterBlock{kThingSetter, {}};

constexpr ClassDef kThingDef =
    make_class_def<Thing>("Thing", "builtins.Thing", "Thing(value, label=None)\n--\n\n", true);
constinit ClassCell g_thing{kThingDef};
ClassCell& Thing::cell() { return g_thing; }
OV_REGISTER_BLOCK(g_thing, kThingBlock);
OV_REGISTER_BLOCK(g_thing, kThingGetterBlock);
OV_REGISTER_BLOCK(g_thing, kThingSetterBlock);

// Pinned(): bound to its creating thread.
OV_PARAMS_NONE(kPinnedNew, "Pinned", "__new__");
PyResult<Ref> pinned_new(PyTypeObject* cls) { return new_object_of_type<Pinned>(cls, 7); }
std::size_t pinned_len(const SelfRef<Pinned>& self) { return static_cast<std::size_t>(self.value()); }
const SlotDef kPinnedSlots[] = {
    {Py_tp_new, slot_fn<&new_entry<kPinnedNew, &pinned_new>>()},
    {Py_mp_length, slot_fn<&len_entry<&pinned_len>>()},
};
const MemberBlock kPinnedBlock{{}, kPinnedSlots};
constexpr ClassDef kPinnedDef =
    make_class_def<Pinned>("Pinned", "builtins.Pinned", "Pinned()\n--\n\n", false);
constinit ClassCell g_pinned{kPinnedDef};
ClassCell& Pinned::cell() { return g_pinned; }
OV_REGISTER_BLOCK(g_pinned, kPinnedBlock);

// Env(): an environment, exchanged by capsule.
OV_PARAMS_NONE(kEnvNew, "Env", "__new__");
PyResult<Ref> env_new(PyTypeObject* cls) { return new_object_of_type<Env>(cls, SharedEnvironment::new_empty()); }
std::size_t env_num_variables(const SelfRef<Env>& self) { return self.value().num_variables(); }
OV_PARAMS(kEnvAddBinary, "Env", "add_binary", 1, "name");
PyResult<None> env_add_binary(const SelfRef<Env>& self, std::string name) {
  Result<Variable> v = self.value().add_variable(name, Vtype::Binary, std::nullopt);
  if (!v.ok()) return to_py_err(std::move(v).error());
  return None{};
}
PyResult<Ref> env_to_capsule(const SelfRef<Env>& self) {
  return make_capsule(self.value(), "builtins.capsule.PyEnvironment");
}
OV_PARAMS(kEnvFromCapsule, "Env", "_from_capsule", 1, "capsule");
PyResult<NewObject<Env>> env_from_capsule(CapsuleArg capsule) {
  OV_PY_TRY(SharedEnvironment env, read_capsule<SharedEnvironment>(capsule.capsule, "builtins.capsule.PyEnvironment"));
  return NewObject<Env>{std::move(env)};
}
std::size_t env_use_count(const SelfRef<Env>& self) { return self.value().use_count(); }
const MemberDef kEnvMembers[] = {
    method_def("num_variables", as_cfunction(&noargs_entry<&env_num_variables>), METH_NOARGS, nullptr),
    method_def("use_count", as_cfunction(&noargs_entry<&env_use_count>), METH_NOARGS, nullptr),
    method_def("add_binary", as_cfunction(&fastcall_entry<kEnvAddBinary, &env_add_binary>), kFastcall, nullptr),
    method_def("_to_capsule", as_cfunction(&noargs_entry<&env_to_capsule>), METH_NOARGS,
               "_to_capsule($self)\n--\n\n"),
    method_def("_from_capsule", as_cfunction(&fastcall_entry<kEnvFromCapsule, &env_from_capsule>),
               kFastcall | METH_STATIC, "_from_capsule(capsule)\n--\n\n"),
};
const SlotDef kEnvSlots[] = {{Py_tp_new, slot_fn<&new_entry<kEnvNew, &env_new>>()}};
const MemberBlock kEnvBlock{kEnvMembers, kEnvSlots};
constexpr ClassDef kEnvDef = make_class_def<Env>("Env", "builtins.Env", "Env()\n--\n\n", false);
constinit ClassCell g_env{kEnvDef};
ClassCell& Env::cell() { return g_env; }
OV_REGISTER_BLOCK(g_env, kEnvBlock);

// Flaky: a class whose class attribute fails to be made the first time.
struct Flaky {
  using Value = NoValue;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
int g_flaky_calls = 0;
PyResult<Ref> flaky_value() {
  if (g_flaky_calls++ == 0) return PythonError::with_static(value_error, "first");
  return to_py(5);
}
const MemberDef kFlakyMembers[] = {class_attr_def("A", &flaky_value)};
const MemberBlock kFlakyFixed{kFlakyMembers, {}};
constexpr ClassDef kFlakyDef = make_class_def<Flaky>("Flaky", "builtins.Flaky", nullptr, false, &kFlakyFixed);
constinit ClassCell g_flaky{kFlakyDef};
ClassCell& Flaky::cell() { return g_flaky; }

PyResult<Ref> flaky_class() {
  OV_PY_TRY(PyTypeObject * t, Flaky::cell().class_object());
  return Ref::borrow(reinterpret_cast<PyObject*>(t));
}
PyResult<bool> flaky_created() { return Flaky::cell().created(); }

// ---------------------------------------------------------------------------
// Module functions.

OV_PARAMS(kFailText, nullptr, "guarded_fail", 1, "text");
PyResult<None> guarded_fail(std::string text) { fail(text); }

PyResult<None> guarded_fail_opaque() { throw 42; }

PyResult<None> guarded_out_of_memory() { throw std::bad_alloc(); }

OV_PARAMS(kUnguardedFail, nullptr, "unguarded_fail", 1, "text");
PyResult<None> unguarded_fail(std::string text) { fail(text); }

PyResult<None> unguarded_out_of_memory() { throw std::bad_alloc(); }

PyResult<None> guarded_error() {
  return to_py_err(Error(ErrorKind::VariableExists, "x"));
}

// A guarded body that runs another guarded body and returns its error.
OV_PARAMS(kNestedFail, nullptr, "nested_fail", 1, "text");
PyResult<None> nested_fail(std::string text) {
  return unwind::catch_panic([&]() -> PyResult<None> { fail(text); });
}

PyResult<std::optional<std::string>> last_report() { return unwind::last_report(); }

// A hook "installed by other code": counts what reaches it.
int g_foreign_calls = 0;
FailureHook g_saved = nullptr;
void foreign_hook(const FailureInfo&) { ++g_foreign_calls; }
PyResult<None> install_foreign_hook() {
  g_foreign_calls = 0;
  g_saved = swap_failure_hook(&foreign_hook);
  return None{};
}
// Takes the foreign hook out again; says whether it was still installed.
PyResult<std::tuple<bool, int>> remove_foreign_hook() {
  FailureHook current = swap_failure_hook(g_saved);
  return std::tuple<bool, int>(current == &foreign_hook, g_foreign_calls);
}

OV_PARAMS(kError, nullptr, "raise_error", 2, "kind", "text");
PyResult<None> raise_error(std::uint8_t kind, std::string text) {
  auto k = static_cast<ErrorKind>(kind);
  switch (payload_shape(k)) {
    case PayloadShape::None: return to_py_err(Error(k));
    case PayloadShape::Message: return to_py_err(Error(k, text));
    case PayloadShape::NameAndMessage: return to_py_err(Error(k, "p", text));
    case PayloadShape::Cause: break;
  }
  return PythonError::with_static(value_error, "no WithCause here");
}

// `TransformationPass` error with a Python exception as its cause.
OV_PARAMS(kErrorWithCause, nullptr, "raise_with_cause", 1, "cause");
PyResult<None> raise_with_cause(PyObject* cause) {
  auto foreign = std::make_shared<const PyErrW>(Ref::borrow(cause));
  return to_py_err(Error::with_cause(Error(ErrorKind::TransformationPass, "p", "m"), foreign));
}

OV_PARAMS(kExtractThing, nullptr, "extract_thing", 1, "obj");
inline PyObject* g_t_attr = nullptr;
PyResult<std::int64_t> extract_thing_value(PyObject* o) {
  return extract_native<Thing>(o, g_t_attr, "_t", "Expected (Py)Thing",
                               [](const std::int64_t& v) { return v; });
}
struct ThingValue {
  std::int64_t v;
};
}  // namespace
}  // namespace ov::py::testing

namespace ov::py {
template <>
struct FromPy<testing::ThingValue> {
  static PyResult<testing::ThingValue> convert(PyObject* o) {
    OV_PY_TRY(std::int64_t v, testing::extract_thing_value(o));
    return testing::ThingValue{v};
  }
};
}  // namespace ov::py

namespace ov::py::testing {
namespace {

std::int64_t extract_thing(ThingValue v) { return v.v; }

OV_PARAMS(kExtractBound, nullptr, "extract_bound", 1, "bound");
PyResult<Ref> extract_bound_fn(BoundArg b) {
  if (auto* d = std::get_if<double>(&b)) return to_py(*d);
  if (std::holds_alternative<BoundNotGiven>(b)) return Ref::borrow(Py_None);
  return to_py(std::string("unbounded"));
}

// OpsOther-like: Thing | Num.
using ThingOrNum = std::variant<std::int64_t, double>;
constexpr std::array<const char*, 2> kThingOrNumNames = {"Thing", "Num"};
PyResult<ThingOrNum> extract_thing_or_num(PyObject* o) {
  return extract_union<ThingOrNum>(
      o, "ThingOrNum", kThingOrNumNames,
      [](PyObject* x) -> PyResult<ThingOrNum> {
        OV_PY_TRY(std::int64_t v, extract_thing_value(x));
        return ThingOrNum(std::in_place_index<0>, v);
      },
      [](PyObject* x) -> PyResult<ThingOrNum> {
        OV_PY_TRY(double v, FromPy<double>::convert(x));
        return ThingOrNum(std::in_place_index<1>, v);
      });
}
// Nested: Other(ThingOrNum) | Tuple(ThingOrNum, str).
using Nested = std::variant<ThingOrNum, std::tuple<ThingOrNum, std::string>>;
constexpr std::array<const char*, 2> kNestedNames = {"Other", "Tuple"};
PyResult<Nested> extract_nested(PyObject* o) {
  return extract_union<Nested>(
      o, "OtherOrTuple", kNestedNames,
      [](PyObject* x) -> PyResult<Nested> {
        OV_PY_TRY(ThingOrNum v, extract_thing_or_num(x));
        return Nested(std::in_place_index<0>, v);
      },
      [](PyObject* x) -> PyResult<Nested> {
        OV_PY_CHECK(check_tuple(x, 2));
        OV_PY_TRY(ThingOrNum v, extract_thing_or_num(PyTuple_GET_ITEM(x, 0)));
        OV_PY_TRY(std::string s, FromPy<std::string>::convert(PyTuple_GET_ITEM(x, 1)));
        return Nested(std::in_place_index<1>, std::tuple<ThingOrNum, std::string>(v, s));
      });
}

PyResult<Ref> describe(const ThingOrNum& v) {
  if (v.index() == 0) return to_py(std::string("Thing:") + std::to_string(std::get<0>(v)));
  return to_py(std::get<1>(v));
}

OV_PARAMS(kOpsOther, nullptr, "ops_other", 1, "other");
PyResult<Ref> ops_other(PyObject* o) {
  auto r = extract_thing_or_num(o);
  if (!r.ok()) return argument_error("other", std::move(r).error());
  return describe(r.value());
}

OV_PARAMS(kOtherOrTuple, nullptr, "other_or_tuple", 1, "other");
PyResult<Ref> other_or_tuple(PyObject* o) {
  auto r = extract_nested(o);
  if (!r.ok()) return argument_error("other", std::move(r).error());
  if (r.value().index() == 0) return describe(std::get<0>(r.value()));
  auto& [v, name] = std::get<1>(r.value());
  OV_PY_TRY(Ref d, describe(v));
  return to_py(std::tuple<Ref, std::string>(std::move(d), name));
}

OV_PARAMS(kEncodeBlob, nullptr, "encode_blob", 2, "message", "version", "compress", "level");
PyResult<Ref> encode_blob_fn(BytesArg message, std::uint32_t version, CompressArg compress, LevelArg level) {
  return encode_blob_bytes(std::string(message.data), version, compress, level);
}

OV_PARAMS(kDecodeBlob, nullptr, "decode_blob", 1, "data");
PyResult<Ref> decode_blob_fn(BytesArg data) {
  OV_PY_TRY(VersionedPayload p, read_blob(data.data));
  OV_PY_TRY(Ref payload, checked_new(PyBytes_FromStringAndSize(p.payload.data(), static_cast<Py_ssize_t>(p.payload.size()))));
  std::optional<int> version;
  if (p.version) version = static_cast<int>(*p.version);
  return to_py(std::tuple<Ref, std::optional<int>>(std::move(payload), version));
}

PyResult<bool> first_use_created() { return PySampleView::cell().created(); }

PyMethodDef kFunctions[] = {
    {"guarded_fail", as_cfunction(&fastcall_entry<kFailText, &guarded_fail>), kFastcall, nullptr},
    {"guarded_fail_opaque", as_cfunction(&noargs_entry<&guarded_fail_opaque>), METH_NOARGS, nullptr},
    {"guarded_out_of_memory", as_cfunction(&noargs_entry<&guarded_out_of_memory>), METH_NOARGS, nullptr},
    {"unguarded_fail", as_cfunction(&fastcall_entry<kUnguardedFail, &unguarded_fail, false>), kFastcall, nullptr},
    {"unguarded_out_of_memory", as_cfunction(&noargs_entry<&unguarded_out_of_memory, false>), METH_NOARGS, nullptr},
    {"guarded_error", as_cfunction(&noargs_entry<&guarded_error>), METH_NOARGS, nullptr},
    {"nested_fail", as_cfunction(&fastcall_entry<kNestedFail, &nested_fail>), kFastcall, nullptr},
    {"last_report", as_cfunction(&noargs_entry<&last_report, false>), METH_NOARGS, nullptr},
    {"install_foreign_hook", as_cfunction(&noargs_entry<&install_foreign_hook, false>), METH_NOARGS, nullptr},
    {"remove_foreign_hook", as_cfunction(&noargs_entry<&remove_foreign_hook, false>), METH_NOARGS, nullptr},
    {"raise_error", as_cfunction(&fastcall_entry<kError, &raise_error>), kFastcall, nullptr},
    {"raise_with_cause", as_cfunction(&fastcall_entry<kErrorWithCause, &raise_with_cause>), kFastcall, nullptr},
    {"extract_thing", as_cfunction(&fastcall_entry<kExtractThing, &extract_thing>), kFastcall, nullptr},
    {"extract_bound", as_cfunction(&fastcall_entry<kExtractBound, &extract_bound_fn>), kFastcall, nullptr},
    {"ops_other", as_cfunction(&fastcall_entry<kOpsOther, &ops_other>), kFastcall, nullptr},
    {"other_or_tuple", as_cfunction(&fastcall_entry<kOtherOrTuple, &other_or_tuple>), kFastcall, nullptr},
    {"encode_blob", as_cfunction(&fastcall_entry<kEncodeBlob, &encode_blob_fn>), kFastcall, nullptr},
    {"decode_blob", as_cfunction(&fastcall_entry<kDecodeBlob, &decode_blob_fn>), kFastcall, nullptr},
    {"flaky_class", as_cfunction(&noargs_entry<&flaky_class>), METH_NOARGS, nullptr},
    {"flaky_created", as_cfunction(&noargs_entry<&flaky_created>), METH_NOARGS, nullptr},
    {"first_use_created", as_cfunction(&noargs_entry<&first_use_created>), METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_ov_testing", "", -1, kFunctions, nullptr, nullptr, nullptr, nullptr};

PyResult<Ref> init() {
  OV_PY_TRY(Ref module, checked_new(PyModule_Create(&g_def)));
  ClassCell* cells[] = {&Thing::cell(), &Pinned::cell(), &Env::cell(), &PyUnbounded::cell(),
                        &PySense::cell(), &PyValueSource::cell()};
  for (ClassCell* cell : cells) {
    OV_PY_TRY(PyTypeObject * t, cell->class_object());
    OV_PY_CHECK(module_add(module.get(), cell->def().name, Ref::borrow(reinterpret_cast<PyObject*>(t))));
  }
  for (ExcId id : kModuleExceptionOrder) {
    OV_PY_CHECK(module_add(module.get(), exception_name(id), Ref::borrow(exception_type(id))));
  }
  OV_PY_CHECK(module_add(module.get(), "InternalFailure", Ref::borrow(internal_failure_type())));
  return module;
}

}  // namespace
}  // namespace ov::py::testing

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ov_testing() {
  using namespace ov::py;
  return run_entry<PyObject*>(nullptr, [] { return released(testing::init()); });
}
