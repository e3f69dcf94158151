// The test-only extension `_ov_testing`: built from the binding layer's own
// templates, never installed. It reaches the paths that no class of `_ov`
// exposes yet: guarded and unguarded bodies that fail (also with a Python
// exception pending), every argument-binding error, receiver borrows held
// across a callback, thread-bound objects, native-object and union-typed
// parameters, capsules and envelopes. Its exception classes and enumeration
// classes are its own copies, published under the same names.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"
#include "core/simd/isa.h"
#include "error/error.h"
#include "python/binding/args.h"
#include "python/binding/binding.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/class_registry.h"
#include "python/sol/py_solution.h"
#include "python/binding/exceptions.h"
#include "python/binding/members.h"
#include "python/binding/module.h"
#include "python/binding/py_enums.h"
#include "python/binding/stack_room.h"
#include "python/binding/union_param.h"
#include "python/expr/py_bounds.h"
#include "python/binding/unwinder.h"

namespace ov::py::testing {
namespace {

// Text signatures read at compile time: receivers bind nothing, defaults make
// a parameter optional, and brackets inside a default do not split it.
static_assert(kSigShape<"f($self, a, b=None, c=(1, 2))">.count == 3);
// Only `a` is required: `$self` binds nothing and `b` and `c` have defaults, so 3 parameters are
// counted and 1 is required, and the comma inside `(1, 2)` does not start a fourth parameter.
static_assert(kSigShape<"f($self, a, b=None, c=(1, 2))">.required == 1);
// A lone `$cls` receiver binds nothing, so the count is zero.
static_assert(kSigShape<"f($cls)">.count == 0);
// A default of `...` still counts as a default, so neither bound is required.
static_assert(kSigShape<"PyX(lower=..., upper=...)">.required == 0);
static_assert(std::string_view(kSigNames<"f($self, a, b=None, c=(1, 2))">[2]) == "c");
static_assert(std::string_view(kSigName<"make(a, b=None)">.data()) == "make");
static_assert(std::string_view(kSigDoc<"two(a, b)">.data()) == "two(a, b)\n--\n\n");
// A required parameter after a defaulted one is rejected, matching Python's own rule.
static_assert(!kSigShape<"f(a=1, b)">.well_formed);
// Star parameters are rejected, so every binding has a fixed parameter list.
static_assert(!kSigShape<"f(*args, **kwargs)">.well_formed);
// The positional-only marker `/` is rejected as well.
static_assert(!kSigShape<"f(a, /, b)">.well_formed);

// ---------------------------------------------------------------------------
// Classes.

struct Thing {
  using Value = std::int64_t;
  // Instances may be used from any thread; Pinned below sets this flag to true.
  static constexpr bool kThreadBound = false;
  // The class's registry cell; init and the member tables reach Thing's type object through it.
  static ClassCell& cell();
};

// Pinned shares Thing's Value type but is thread-bound, and it alone declares a kTypePath string.
struct Pinned {
  using Value = std::int64_t;
  static constexpr bool kThreadBound = true;
  static constexpr const char* kTypePath = "ov_testing::Pinned";
  static ClassCell& cell();
};

// The Value is a SharedEnvironment, which Env objects pass in and out through capsules.
struct Env {
  using Value = SharedEnvironment;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// Thing(value, label=None)
PyResult<Ref> thing_new(PyTypeObject* cls, std::int64_t value, std::optional<std::string> label) {
  // The label "fail" makes a constructor body fail, so tests can see that path. Any other label,
  // including None, is ignored and never stored.
  if (label && *label == "fail") fail("constructor asked to fail");
  // The instance is built for `cls`, not for Thing itself, so a Python subclass of Thing gets
  // instances of the subclass.
  return new_object_of_type<Thing>(cls, value);
}

std::int64_t thing_get(const SelfRef<Thing>& self) { return self.value(); }

PyResult<bool> thing_count(const SelfRef<Thing>& self, PyObject* x) {
  // Only an exact int can match, so a bool or a float never does: a Thing holding 3 gives True for
  // 3 and False for 3.0.
  return PyLong_CheckExact(x) && PyLong_AsLongLong(x) == self.value();
}

// Mutation needs the exclusive borrow that SelfMut carries.
PyResult<Ref> thing_add(const SelfMut<Thing>& self, std::int64_t amount) {
  self.value() += amount;
  // Returning the receiver itself lets calls chain: Thing(1).add(2).add(3).get() gives 6.
  return Ref::borrow(self.object());
}

// Calls `f(self)` while holding the receiver shared or exclusively.
PyResult<Ref> thing_with_shared(const SelfRef<Thing>& self, PyObject* f) {
  // `f` runs while the shared borrow is still held, so a test can watch what a second borrow of
  // the same object does from inside the callback.
  PyObject* r = PyObject_CallOneArg(f, self.object());
  // If the callback raised, the pending Python exception is taken into the error result rather
  // than left set.
  if (r == nullptr) return PythonError::fetch();
  // The call returned a new reference, which is stolen here so it is not counted twice.
  return Ref::steal(r);
}
PyResult<Ref> thing_with_exclusive(const SelfMut<Thing>& self, PyObject* f) {
  // Same as with_shared, but the exclusive borrow is held across the callback.
  PyObject* r = PyObject_CallOneArg(f, self.object());
  if (r == nullptr) return PythonError::fetch();
  return Ref::steal(r);
}

// make(a, b=None, c=None): a static method for the binding errors.
std::tuple<std::int64_t, std::optional<std::int64_t>, std::optional<std::string>> thing_make(
    std::int64_t a, std::optional<std::int64_t> b, std::optional<std::string> c) {
  // The arguments come back as a tuple, so tests can see how positional and keyword arguments
  // filled each parameter; an omitted `b` or `c` comes back as None.
  return {a, b, c};
}

// pair(a, b, c): three required parameters.
PyResult<None> thing_pair(PyObject*, PyObject*, PyObject*) { return None{}; }

// Two required parameters, whose generated doc text is checked by the static_assert on kSigDoc.
PyResult<None> thing_two(PyObject*, PyObject*) { return None{}; }

// `cls` is the class the method was called on, so on a subclass this reports the subclass's type
// name.
std::string thing_kind(PyTypeObject* cls) { return cls->tp_name; }

// Getter half of the `value` property, read through a shared borrow.
PyResult<std::int64_t> thing_value_get(const SelfRef<Thing>& self) { return self.value(); }
// Setter half; it needs the exclusive borrow to write.
PyResult<None> thing_value_set(const SelfMut<Thing>& self, std::int64_t v) {
  self.value() = v;
  return None{};
}

// A negative value wraps on the cast, so -1 becomes 2^64 - 1 before hash_entry receives it.
std::uint64_t thing_hash(const SelfRef<Thing>& self) { return static_cast<std::uint64_t>(self.value()); }
std::size_t thing_len(const SelfRef<Thing>& self) { return static_cast<std::size_t>(self.value()); }
// A Thing holding 5 prints as Thing(5).
std::string thing_repr(const SelfRef<Thing>& self) { return "Thing(" + std::to_string(self.value()) + ")"; }

PyResult<Ref> thing_add_forward(PyObject* a, PyObject* b) {
  // When `a` is not a Thing, returning NotImplemented lets Python try the other operand.
  auto self = operand<Thing, false>(a);
  if (!self) return not_implemented();
  // A bytes operand is an internal failure of the (unguarded) slot.
  if (PyBytes_Check(b)) fail(PyBytes_AS_STRING(b));
  // Any operand that is neither bytes nor an int is declined the same way.
  if (!PyLong_Check(b)) return not_implemented();
  // Thing(2) + 3 gives a new Thing holding 5; the left operand is not changed.
  return new_object<Thing>(self->value() + PyLong_AsLongLong(b));
}
PyResult<Ref> thing_add_reflected(PyObject* a, PyObject* b) {
  auto self = operand<Thing, false>(a);
  if (!self) return not_implemented();
  if (!PyLong_Check(b)) return not_implemented();
  // The extra 1000 marks results from the reflected path: a Thing holding 2 and the int 3 give
  // 1005 here, against 5 from the forward path.
  return new_object<Thing>(1000 + self->value() + PyLong_AsLongLong(b));
}
PyResult<Ref> thing_add_slot(PyObject* a, PyObject* b) {
  // The single nb_add slot is built from the forward and reflected halves above.
  return forward_then_reflected<&thing_add_forward, &thing_add_reflected>(a, b);
}

// A raw fastcall function registered through method_def with no binding layer in between; it
// ignores its arguments and always returns True.
PyObject* thing_raw(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) { Py_RETURN_TRUE; }

// Item access through `mp_subscript` only; the class gets `sq_item` forwarding.
PyResult<Ref> thing_getitem(PyObject* self, PyObject* key) {
  // OV_PY_TRY returns early with the error when `self` is not a Thing or the key is not an int.
  OV_PY_TRY(SelfRef<Thing> b, extract_ref<Thing>(self));
  OV_PY_TRY(std::int64_t i, FromPy<std::int64_t>::convert(key));
  // A negative key is an internal failure, not an IndexError, so tests can tell the two paths
  // apart.
  if (i < 0) fail("negative key");
  // The key must be below the value: for a Thing holding 3, key 2 gives 20 and key 3 raises
  // IndexError.
  if (i >= b.value()) return PythonError::with_static(index_error, "past the end");
  return to_py(i * 10);
}

using M = Members<Thing>;
// Each entry's signature text sets the Python name, the parameters and the defaults the binding
// layer applies.
const MemberDef kThingMembers[] = {
    M::constructor<"Thing(value, label=None)", &thing_new>(),
    method_def("raw", as_cfunction(&thing_raw), kFastcall, nullptr),
    M::method<"get($self)", &thing_get>(),
    M::method<"count($self, x)", &thing_count>(),
    M::method<"add($self, amount)", &thing_add>(),
    M::method<"with_shared($self, f)", &thing_with_shared>(),
    M::method<"with_exclusive($self, f)", &thing_with_exclusive>(),
    M::static_method<"make(a, b=None, c=None)", &thing_make>(),
    M::static_method<"pair(a, b, c)", &thing_pair>(),
    M::static_method<"two(a, b)", &thing_two>(),
    M::class_method<"kind($cls)", &thing_kind>(),
};
// The `false` on the nb_add entry makes that slot the unguarded one, where thing_add_forward's
// bytes case fails.
const SlotDef kThingSlots[] = {
    {Py_tp_hash, slot_fn<&hash_entry<&thing_hash>>()},
    {Py_mp_length, slot_fn<&len_entry<&thing_len>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&thing_repr>>()},
    {Py_nb_add, slot_fn<&binary_entry<&thing_add_slot, false>>()},
    {Py_mp_subscript, slot_fn<&binary_entry<&thing_getitem>>()},
};
// Pairs Thing's member table with its slot table into one block for OV_CLASS.
const MemberBlock kThingBlock{kThingMembers, kThingSlots};

// The property's getter and setter come from two blocks, as when a class's members are split
// over files.
const MemberDef kThingGetter[] = {M::getter<"value", &thing_value_get>()};
// The getter and setter blocks declare no slots.
const MemberBlock kThingGetterBlock{kThingGetter, {}};
const MemberDef kThingSetter[] = {M::setter<"value(value)", &thing_value_set>()};
const MemberBlock kThingSetterBlock{kThingSetter, {}};

// kSubclassable lets Python code derive from Thing, which thing_new and thing_kind depend on; the
// three blocks together give Thing its members and slots.
OV_CLASS(Thing, kSubclassable, nullptr, kThingBlock, kThingGetterBlock, kThingSetterBlock);

// Pinned(): bound to its creating thread.
PyResult<Ref> pinned_new(PyTypeObject* cls) { return new_object_of_type<Pinned>(cls, 7); }
// Every Pinned is made with value 7, so len() on one gives 7.
std::size_t pinned_len(const SelfRef<Pinned>& self) { return static_cast<std::size_t>(self.value()); }
const MemberDef kPinnedMembers[] = {Members<Pinned>::constructor<"Pinned()", &pinned_new>()};
const SlotDef kPinnedSlots[] = {
    {Py_mp_length, slot_fn<&len_entry<&pinned_len>>()},
};
const MemberBlock kPinnedBlock{kPinnedMembers, kPinnedSlots};
// Pinned cannot be subclassed from Python.
OV_CLASS(Pinned, kNotSubclassable, nullptr, kPinnedBlock);

// Env(): an environment, exchanged by capsule.
PyResult<Ref> env_new(PyTypeObject* cls) { return new_object_of_type<Env>(cls, SharedEnvironment::new_empty()); }
std::size_t env_num_variables(const SelfRef<Env>& self) { return self.value().num_variables(); }
PyResult<None> env_add_binary(const SelfRef<Env>& self, std::string name) {
  // A failure from add_variable becomes a Python exception through to_py_err instead of being
  // dropped.
  Result<Variable> v = self.value().add_variable(name, Vtype::Binary, std::nullopt);
  if (!v.ok()) return to_py_err(std::move(v).error());
  return None{};
}
PyResult<Ref> env_to_capsule(const SelfRef<Env>& self) {
  // The capsule name must match the one _from_capsule reads back.
  return make_capsule(self.value(), "builtins.capsule.PyEnvironment");
}
PyResult<NewObject<Env>> env_from_capsule(CapsuleArg capsule) {
  // The same name as in _to_capsule; a capsule made under any other name is read with a different
  // name than the one it carries.
  OV_PY_TRY(SharedEnvironment env, read_capsule<SharedEnvironment>(capsule.capsule, "builtins.capsule.PyEnvironment"));
  return NewObject<Env>{std::move(env)};
}
// Lets tests count the environment's holders after a capsule round-trip.
std::size_t env_use_count(const SelfRef<Env>& self) { return self.value().use_count(); }
using E = Members<Env>;
const MemberDef kEnvMembers[] = {
    E::constructor<"Env()", &env_new>(),
    E::method<"num_variables($self)", &env_num_variables>(),
    E::method<"use_count($self)", &env_use_count>(),
    E::method<"add_binary($self, name)", &env_add_binary>(),
    E::method<"_to_capsule($self)", &env_to_capsule>(),
    E::static_method<"_from_capsule(capsule)", &env_from_capsule>(),
};
// Env declares no slots.
const MemberBlock kEnvBlock{kEnvMembers, {}};
OV_CLASS(Env, kNotSubclassable, nullptr, kEnvBlock);

// Flaky: a class whose class attribute fails to be made the first time.
struct Flaky {
  using Value = NoValue;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
// Counts calls to flaky_value across the whole process.
int g_flaky_calls = 0;
PyResult<Ref> flaky_value() {
  // The post-increment means only the very first call fails, with ValueError; every later call
  // yields 5.
  if (g_flaky_calls++ == 0) return PythonError::with_static(value_error, "first");
  return to_py(5);
}
// Class attribute `A` takes its value from flaky_value, so the first attempt to make the class
// fails.
const MemberDef kFlakyMembers[] = {Members<Flaky>::class_attr<"A", &flaky_value>()};
const MemberBlock kFlakyFixed{kFlakyMembers, {}};
OV_CLASS(Flaky, kNotSubclassable, nullptr, kFlakyFixed);

PyResult<Ref> flaky_class() {
  // A failure to build the class object returns here as an error, so a later call can try again
  // and see `A` equal to 5.
  OV_PY_TRY(PyTypeObject * t, Flaky::cell().class_object());
  // The type object is returned as a new reference, borrowed from the cell.
  return Ref::borrow(reinterpret_cast<PyObject*>(t));
}
// Reports whether Flaky's class object exists yet, before or after a failed attempt.
PyResult<bool> flaky_created() { return Flaky::cell().created(); }

// ---------------------------------------------------------------------------
// Module functions.

PyResult<None> guarded_fail(std::string text) { fail(text); }

// Throws an int, a type that is not an exception class, so the guard meets something it cannot
// describe.
PyResult<None> guarded_fail_opaque() { throw 42; }

PyResult<None> guarded_out_of_memory() { throw std::bad_alloc(); }

// Same body as guarded_fail; only its registration with kUnguarded differs.
PyResult<None> unguarded_fail(std::string text) { fail(text); }

PyResult<None> unguarded_out_of_memory() { throw std::bad_alloc(); }

// Throws the C++ exception `kind` names: one of each type the guard and the
// entries translate.
[[noreturn]] void throw_named(const std::string& kind) {
  // Each named kind throws a different C++ type, so tests can see how each one is translated.
  if (kind == "stack") throw StackExhausted{"stack exhausted in a test body"};
  if (kind == "internal") fail("broken invariant");
  if (kind == "bad_alloc") throw std::bad_alloc();
  if (kind == "length_error") throw std::length_error("vector too long");
  if (kind == "runtime_error") throw std::runtime_error("foreign failure");
  // An internal failure whose message is empty.
  if (kind == "empty_internal") throw InternalFailure("");
  // Any other name throws its length as a std::size_t: "other" throws 5.
  throw kind.size();
}
// The guarded and unguarded twins differ only in how kFunctions registers them.
PyResult<None> guarded_throw(std::string kind) { throw_named(kind); }
PyResult<None> unguarded_throw(std::string kind) { throw_named(kind); }

// Calls `f` and then fails without taking the exception it raised: an
// internal failure reported while a Python exception is pending.
[[noreturn]] void fail_after_call(PyObject* f) {
  // A null result means `f` raised; its exception stays pending while fail runs.
  Ref r = Ref::steal(PyObject_CallNoArgs(f));
  fail(r ? "the call returned" : "the call raised");
}
PyResult<None> guarded_fail_after_call(PyObject* f) { fail_after_call(f); }
PyResult<None> unguarded_fail_after_call(PyObject* f) { fail_after_call(f); }

PyResult<None> guarded_error() {
  // A domain error with kind VariableExists and message "x", converted the same way every other
  // body's errors are.
  return to_py_err(Error(ErrorKind::VariableExists, "x"));
}

// A guarded body that runs another guarded body and returns its error.
PyResult<None> nested_fail(std::string text) {
  // catch_panic turns the inner failure into an ordinary error result, which the outer guard then
  // passes on unchanged.
  return unwind::catch_panic([&]() -> PyResult<None> { fail(text); });
}

// Registered unguarded, so reading the report does not itself run the guard.
PyResult<std::optional<std::string>> last_report() { return unwind::last_report(); }

// A hook "installed by other code": counts what reaches it.
int g_foreign_calls = 0;
// The hook that foreign_hook displaced, kept so it can be put back.
FailureHook g_saved = nullptr;
void foreign_hook(const FailureInfo&) { ++g_foreign_calls; }
PyResult<None> install_foreign_hook() {
  g_foreign_calls = 0;
  // swap_failure_hook returns the hook it replaced, and that hook is saved for
  // remove_foreign_hook.
  g_saved = swap_failure_hook(&foreign_hook);
  return None{};
}
// Takes the foreign hook out again; says whether it was still installed.
PyResult<std::tuple<bool, int>> remove_foreign_hook() {
  // Putting the saved hook back yields whatever was installed just before; if other code replaced
  // foreign_hook in between, the first element is false.
  FailureHook current = swap_failure_hook(g_saved);
  return std::tuple<bool, int>(current == &foreign_hook, g_foreign_calls);
}

PyResult<None> raise_error(std::uint8_t kind, std::string text) {
  // The byte is taken as an ErrorKind, and payload_shape chooses which Error constructor fits it.
  auto k = static_cast<ErrorKind>(kind);
  switch (payload_shape(k)) {
    case PayloadShape::None: return to_py_err(Error(k));
    case PayloadShape::Message: return to_py_err(Error(k, text));
    // Kinds that carry a name get the fixed name "p" beside the caller's text.
    case PayloadShape::NameAndMessage: return to_py_err(Error(k, "p", text));
    case PayloadShape::Cause: break;
  }
  // A kind whose payload is a cause cannot be built without one, so those kinds raise ValueError
  // here; raise_with_cause covers them.
  return PythonError::with_static(value_error, "no WithCause here");
}

// `TransformationPass` error with a Python exception as its cause.
PyResult<None> raise_with_cause(PyObject* cause) {
  // The Python exception object is wrapped in a shared PyErrW, so the Error can carry it as its
  // cause.
  auto foreign = std::make_shared<const PyErrW>(Ref::borrow(cause));
  return to_py_err(Error::with_cause(Error(ErrorKind::TransformationPass, "p", "m"), foreign));
}

// Starts null and is passed to every extract_native call for Thing, together with the attribute
// name `_t`.
inline PyObject* g_t_attr = nullptr;
PyResult<std::int64_t> extract_thing_value(PyObject* o) {
  // On failure, the message "Expected (Py)Thing" is reported.
  return extract_native<Thing>(o, g_t_attr, "_t", "Expected (Py)Thing",
                               [](const std::int64_t& v) { return v; });
}
// Its from_py gives the binding layer a conversion for extract_thing's parameter, so that
// parameter goes through extract_thing_value.
struct ThingValue {
  std::int64_t v;

  static PyResult<ThingValue> from_py(PyObject* o) {
    OV_PY_TRY(std::int64_t v, extract_thing_value(o));
    return ThingValue{v};
  }
};

std::int64_t extract_thing(ThingValue v) { return v.v; }

PyResult<Ref> extract_bound_fn(BoundArg b) {
  // A given double comes back as a float, an omitted bound as None, and any other alternative as
  // the text "unbounded".
  if (auto* d = std::get_if<double>(&b)) return to_py(*d);
  if (std::holds_alternative<BoundNotGiven>(b)) return Ref::borrow(Py_None);
  return to_py(std::string("unbounded"));
}

// OpsOther-like: Thing | Num.
using ThingOrNum = std::variant<std::int64_t, double>;
// The alternative names used when extract_union reports that neither converter matched.
constexpr std::array<const char*, 2> kThingOrNumNames = {"Thing", "Num"};
// The Thing converter is listed first and the number converter second.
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
// Names for the two shapes of Nested, in the same order as its converters.
constexpr std::array<const char*, 2> kNestedNames = {"Other", "Tuple"};
PyResult<Nested> extract_nested(PyObject* o) {
  return extract_union<Nested>(
      o, "OtherOrTuple", kNestedNames,
      [](PyObject* x) -> PyResult<Nested> {
        OV_PY_TRY(ThingOrNum v, extract_thing_or_num(x));
        return Nested(std::in_place_index<0>, v);
      },
      [](PyObject* x) -> PyResult<Nested> {
        // The tuple must have exactly two items before the unchecked PyTuple_GET_ITEM calls below.
        OV_PY_CHECK(check_tuple(x, 2));
        OV_PY_TRY(ThingOrNum v, extract_thing_or_num(PyTuple_GET_ITEM(x, 0)));
        OV_PY_TRY(std::string s, FromPy<std::string>::convert(PyTuple_GET_ITEM(x, 1)));
        return Nested(std::in_place_index<1>, std::tuple<ThingOrNum, std::string>(v, s));
      });
}

PyResult<Ref> describe(const ThingOrNum& v) {
  // A Thing holding 5 is described as "Thing:5"; a number comes back as a float.
  if (v.index() == 0) return to_py(std::string("Thing:") + std::to_string(std::get<0>(v)));
  return to_py(std::get<1>(v));
}

PyResult<Ref> ops_other(PyObject* o) {
  auto r = extract_thing_or_num(o);
  // The conversion failure is reported against the parameter named "other".
  if (!r.ok()) return argument_error("other", std::move(r).error());
  return describe(r.value());
}

PyResult<Ref> other_or_tuple(PyObject* o) {
  auto r = extract_nested(o);
  if (!r.ok()) return argument_error("other", std::move(r).error());
  if (r.value().index() == 0) return describe(std::get<0>(r.value()));
  // Binds by reference into the variant held in `r`, so nothing is copied out.
  auto& [v, name] = std::get<1>(r.value());
  OV_PY_TRY(Ref d, describe(v));
  // A tuple shape returns the description of its first item together with the string.
  return to_py(std::tuple<Ref, std::string>(std::move(d), name));
}

PyResult<Ref> encode_blob_fn(BytesArg message, std::uint32_t version, CompressArg compress, LevelArg level) {
  // The message bytes are copied into a std::string before encoding.
  return encode_blob_bytes(std::string(message.data), version, compress, level);
}

PyResult<Ref> decode_blob_fn(BytesArg data) {
  OV_PY_TRY(VersionedPayload p, read_blob(data.data));
  // checked_new turns a failed allocation of the payload bytes into an error result.
  OV_PY_TRY(Ref payload, checked_new(PyBytes_FromStringAndSize(p.payload.data(), static_cast<Py_ssize_t>(p.payload.size()))));
  std::optional<int> version;
  // A blob with no version gives None as the tuple's second item.
  if (p.version) version = static_cast<int>(*p.version);
  return to_py(std::tuple<Ref, std::optional<int>>(std::move(payload), version));
}

// The call path's internal-failure class is published on first use, as the
// module makes it, so that a test can reach its creation.
PyResult<Ref> module_getattr(std::string name) {
  // Looking the class up creates it on first use; any other name raises AttributeError, as a
  // normal module attribute lookup would.
  if (name == "InternalFailure") return Ref::borrow(internal_failure_type());
  return PythonError::with_text(attribute_error, "module '_ov_testing' has no attribute '" + name + "'");
}

// Reports whether PySampleView's class object has been created yet.
PyResult<bool> first_use_created() { return PySampleView::cell().created(); }

// The instruction set this process's kernels run ("baseline", "avx2",
// "avx512"). This extension holds a copy of the core of its own, beside
// `_ov`'s: it makes the choice `_ov`'s copy settles on (the same processor,
// the same OV_ISA, the same function), without settling its own copy's
// `active`, which would report an unknown OV_ISA a second time.
std::string active_isa() {
  // getenv returns null when OV_ISA is unset, and that null is passed on to simd::choose.
  return std::string(simd::to_text(simd::choose(simd::widest_supported(), std::getenv("OV_ISA"))));
}

// The table ends with an all-null entry, as CPython requires.
PyMethodDef kFunctions[] = {
    module_function<"guarded_fail(text)", &guarded_fail>(),
    module_function<"guarded_fail_opaque()", &guarded_fail_opaque>(),
    module_function<"guarded_out_of_memory()", &guarded_out_of_memory>(),
    module_function<"unguarded_fail(text)", &unguarded_fail, kUnguarded>(),
    module_function<"unguarded_out_of_memory()", &unguarded_out_of_memory, kUnguarded>(),
    module_function<"guarded_throw(kind)", &guarded_throw>(),
    module_function<"unguarded_throw(kind)", &unguarded_throw, kUnguarded>(),
    module_function<"guarded_fail_after_call(f)", &guarded_fail_after_call>(),
    module_function<"unguarded_fail_after_call(f)", &unguarded_fail_after_call, kUnguarded>(),
    module_function<"guarded_error()", &guarded_error>(),
    module_function<"nested_fail(text)", &nested_fail>(),
    module_function<"last_report()", &last_report, kUnguarded>(),
    module_function<"install_foreign_hook()", &install_foreign_hook, kUnguarded>(),
    module_function<"remove_foreign_hook()", &remove_foreign_hook, kUnguarded>(),
    module_function<"raise_error(kind, text)", &raise_error>(),
    module_function<"raise_with_cause(cause)", &raise_with_cause>(),
    module_function<"extract_thing(obj)", &extract_thing>(),
    module_function<"extract_bound(bound)", &extract_bound_fn>(),
    module_function<"ops_other(other)", &ops_other>(),
    module_function<"other_or_tuple(other)", &other_or_tuple>(),
    module_function<"encode_blob(message, version, compress=True, level=3)", &encode_blob_fn>(),
    module_function<"decode_blob(data)", &decode_blob_fn>(),
    module_function<"flaky_class()", &flaky_class>(),
    module_function<"flaky_created()", &flaky_created>(),
    module_function<"first_use_created()", &first_use_created>(),
    module_function<"active_isa()", &active_isa>(),
    module_function<"__getattr__(name)", &module_getattr>(),
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 declares that the module keeps its state in globals, as the g_ variables above
// do.
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_ov_testing", "", -1, kFunctions, nullptr, nullptr, nullptr, nullptr};

PyResult<Ref> init() {
  OV_PY_TRY(Ref module, checked_new(PyModule_Create(&g_def)));
  // Besides the three local classes, copies of three enumeration classes are published under their
  // usual names.
  ClassCell* cells[] = {&Thing::cell(), &Pinned::cell(), &Env::cell(), &PyUnbounded::cell(),
                        &PySense::cell(), &PyValueSource::cell()};
  for (ClassCell* cell : cells) {
    OV_PY_TRY(PyTypeObject * t, cell->class_object());
    // Each class is added under the name in its own definition, as a new reference to its type
    // object.
    OV_PY_CHECK(module_add(module.get(), cell->def().name, Ref::borrow(reinterpret_cast<PyObject*>(t))));
  }
  // Exceptions are added in kModuleExceptionOrder, under the names exception_name gives.
  for (ExcId id : kModuleExceptionOrder) {
    OV_PY_CHECK(module_add(module.get(), exception_name(id), Ref::borrow(exception_type(id))));
  }
  return module;
}

}  // namespace
}  // namespace ov::py::testing

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ov_testing() {
  using namespace ov::py;
  // Initialisation runs through run_entry, and released turns init's result into the raw module
  // pointer that CPython's init function returns.
  return run_entry<PyObject*>(nullptr, [] { return released(testing::init()); });
}
