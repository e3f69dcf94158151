// `PyEnvironment` and the per-thread active-environment slot.
//
// Every object made here other than by the constructor (entering a `with`
// block, `_from_ctx`, `_from_capsule`) is a new object over an existing
// environment: it compares equal to its source but is not the same object.
#include "python/expr/py_environment.h"

#include "io/env/environment_text.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/core_result.h"
#include "python/binding/exceptions.h"
#include "python/binding/members.h"
#include "python/expr/comparison.h"
#include "python/expr/py_variable.h"
#include "serializer/versionize.h"

namespace ov::py {
namespace {

// The thread's slot: empty, or one strong handle. Released at thread exit.
thread_local std::optional<SharedEnvironment> t_active;

// Handed to `extract_native` together with the attribute name `_env` by `extract_environment`; it
// starts null.
PyObject* g_env_attr = nullptr;

// `env_to_capsule` writes capsules under this name and `env_from_capsule` reads only capsules that
// carry the same name.
constexpr const char* kCapsuleName = "builtins.capsule.PyEnvironment";

// The one error for an empty slot, shared by `active_environment` and, through it, `_from_ctx` and
// `given_or_active`.
PythonError no_active_environment() {
  return PythonError::with_static(exception_accessor<ExcId::PyNoActiveEnvironmentFoundError>,
                                  "no active environment found.");
}

// Each call makes a distinct empty environment with its own id, so two `PyEnvironment()` objects
// never compare equal.
PyResult<Ref> env_new(PyTypeObject* cls) {
  return new_object_of_type<PyEnvironment>(cls, SharedEnvironment::new_empty());
}

std::uint64_t env_id(const SelfRef<PyEnvironment>& self) { return self->id(); }

std::size_t env_num_variables(const SelfRef<PyEnvironment>& self) { return self->num_variables(); }

PyResult<NewObject<PyVariable>> env_get_variable(const SelfRef<PyEnvironment>& self, std::string name) {
  OV_PY_TRY(Variable v, raise_error(self->get_variable(name)));
  return NewObject<PyVariable>{std::move(v)};
}

PyResult<Ref> env_variables(const SelfRef<PyEnvironment>& self) {
  std::vector<Variable> vars = self->variables();
  return variables_to_list(std::move(vars));
}

// `in`: names only.
PyResult<int> env_contains(PyObject* self, PyObject* key) {
  OV_PY_TRY(SelfRef<PyEnvironment> env, extract_ref<PyEnvironment>(self));
  auto name = FromPy<std::string>::convert(key);
  if (!name.ok()) return argument_error("varname", std::move(name).error());
  return env->contains(name.value()) ? 1 : 0;
}

PyResult<NewObject<PyEnvironment>> env_enter(const SelfRef<PyEnvironment>& self) {
  // A thread holds at most one active environment. Entering a second one raises, and so does
  // entering the same environment again before its block is left.
  if (t_active) {
    return PythonError::with_static(exception_accessor<ExcId::PyMultipleActiveEnvironmentsError>,
                                    "multiple active environments are not allowed");
  }
  // The slot takes its own strong handle, so the environment stays active even if every Python
  // object of it is dropped inside the block.
  t_active.emplace(self.value());
  return NewObject<PyEnvironment>{self.value()};
}

None env_exit(const SelfRef<PyEnvironment>&, PyObject*, PyObject*, PyObject*) {
  // Whatever the slot holds, this thread leaves its block.
  std::optional<SharedEnvironment> gone = std::move(t_active);
  // Moving out of a `std::optional` leaves it engaged with a moved-from value, so `reset` is what
  // actually empties the slot. The handle moved into `gone` is released when the function returns.
  t_active.reset();
  return None{};
}

// Fails with `PyNoActiveEnvironmentFoundError` when the calling thread has no active environment.
PyResult<NewObject<PyEnvironment>> env_from_ctx(PyTypeObject*) {
  OV_PY_TRY(SharedEnvironment env, active_environment());
  return NewObject<PyEnvironment>{std::move(env)};
}

std::string env_str(const SelfRef<PyEnvironment>& self) {
  std::string out;
  // The environment is read once and formatted in plain mode into `out`.
  auto env = self->read();
  env::fmt_environment(*env, FormatMode::plain(), out);
  return out;
}

// This check only goes one way: `other` may hold extra variables and the answer is still true.
bool env_equal_contents(const SelfRef<PyEnvironment>& self, SharedEnvironment other) {
  return self->equal_contents(other);
}

// `==`: the same environment (equal ids) and the receiver's contents found in
// the other; anything that is no environment is left to the interpreter.
PyResult<Ref> env_eq(PyObject* self, PyObject* other) {
  auto receiver = operand<PyEnvironment, false>(self);
  if (!receiver) return not_implemented();
  auto o = extract_environment(other);
  if (!o.ok()) return not_implemented(std::move(o).error());
  const SharedEnvironment& a = receiver->value();
  const SharedEnvironment& b = o.value();
  // The ids are compared first, so two environments with the same variables but different ids are
  // unequal. For one id, the contents are then checked one way, from the receiver into `other`.
  bool equal = a.id() == b.id() && a.equal_contents(b);
  return Ref::borrow(equal ? Py_True : Py_False);
}

// `compress` and `level` are turned into the serializer's flag and level, with defaults True and 3
// from the member table. A serializer error is raised as a Python exception.
PyResult<Ref> env_encode(const SelfRef<PyEnvironment>& self, CompressArg compress, LevelArg level) {
  OV_PY_TRY(std::string blob, raise_error(serialize::encode_environment(self.value(), compress_flag(compress),
                                                                        compress_level(level))));
  // The blob is copied into a new bytes object. A null result from CPython becomes the pending
  // Python error.
  return checked_new(PyBytes_FromStringAndSize(blob.data(), static_cast<Py_ssize_t>(blob.size())));
}

PyResult<Ref> env_serialize(const SelfRef<PyEnvironment>& self, CompressArg compress, LevelArg level) {
  return env_encode(self, std::move(compress), std::move(level));
}

// First the versioned payload is read from the bytes, then the environment is decoded from it. The
// decoded value is wrapped in a new shared handle and is not tied to any environment already held
// in the process.
PyResult<NewObject<PyEnvironment>> env_decode(PyTypeObject*, BytesArg data) {
  OV_PY_TRY(VersionedPayload payload, read_blob(data.data));
  OV_PY_TRY(Environment env, raise_error(versionize::decode_environment(payload)));
  return NewObject<PyEnvironment>{SharedEnvironment(std::move(env))};
}

PyResult<NewObject<PyEnvironment>> env_deserialize(PyTypeObject* cls, BytesArg data) {
  return env_decode(cls, data);
}

// The capsule carries a `SharedEnvironment` handle, so reading it back gives a new object over the
// same environment.
PyResult<Ref> env_to_capsule(const SelfRef<PyEnvironment>& self) {
  return make_capsule(self.value(), kCapsuleName);
}

PyResult<NewObject<PyEnvironment>> env_from_capsule(CapsuleArg capsule) {
  OV_PY_TRY(SharedEnvironment env, read_capsule<SharedEnvironment>(capsule.capsule, kCapsuleName));
  return NewObject<PyEnvironment>{std::move(env)};
}

using M = Members<PyEnvironment>;
const MemberDef kMembers[] = {
    M::constructor<"PyEnvironment()", &env_new>(
        "`PyEnvironment()` takes no arguments and makes a new, empty environment."),
    M::getter<"id", &env_id>("The environment's id, unique within the process."),
    M::getter<"num_variables", &env_num_variables>("The number of variables in the environment."),
    M::method<"get_variable($self, name)", &env_get_variable>(
        "The variable named `name`.\n\n"
        "Raises\n------\nPyVariableNotExistingError\n    If there is no such variable."),
    M::method<"variables($self)", &env_variables>(
        "All variables of the environment, in the order they were created."),
    M::method<"__enter__($self)", &env_enter>(
        "Make this environment the thread's active one for a `with` block and return it.\n\n"
        "Raises\n------\nPyMultipleActiveEnvironmentsError\n    If another environment is already active."),
    M::method<"__exit__($self, _exc_type, _exc_value, _traceback)", &env_exit>(
        "Leave the `with` block: the thread has no active environment any more."),
    M::class_method<"_from_ctx($cls)", &env_from_ctx>(),
    M::method<"equal_contents($self, other)", &env_equal_contents>(
        "Whether every variable of this environment is in `other` with the same name, type and bounds."),
    M::method<"encode($self, compress=True, level=3)", &env_encode>(kEncodeDoc),
    M::method<"serialize($self, compress=True, level=3)", &env_serialize>("Alias for `encode()`."),
    M::class_method<"decode($cls, data)", &env_decode>(kDecodeDoc),
    M::class_method<"deserialize($cls, data)", &env_deserialize>("Alias for `decode()`."),
    M::method<"_to_capsule($self)", &env_to_capsule>(),
    M::static_method<"_from_capsule(capsule)", &env_from_capsule>(),
};

const SlotDef kSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&env_str>>()},
    {Py_tp_richcompare, slot_fn<&richcmp_entry<&equality_richcompare<&env_eq>>>()},
    {Py_sq_contains, slot_fn<&contains_entry<&env_contains>>()},
};

const MemberBlock kFixed{kMembers, kSlots};

}  // namespace

// The class cannot be subclassed, so an environment argument is either this exact type or an
// object that exposes one through `_env`.
OV_CLASS(PyEnvironment, kNotSubclassable,
         "A set of named, typed and bounded variables; use it in a `with` block to make it the active one."
         OV_NO_ORDERING_DOC,
         kFixed);

// The optional is returned by value, so the caller gets its own handle and the slot keeps its own.
std::optional<SharedEnvironment> active_environment_if_any() { return t_active; }

PyResult<SharedEnvironment> active_environment() {
  if (!t_active) return no_active_environment();
  return *t_active;
}

// An explicitly given environment wins even when another one is active. Only an absent `env` falls
// back to the slot.
PyResult<SharedEnvironment> given_or_active(std::optional<SharedEnvironment> env) {
  if (env) return std::move(*env);
  return active_environment();
}

// Objects that are not a `PyEnvironment` are accepted through their `_env` attribute. The lambda
// hands the found handle back unchanged.
PyResult<SharedEnvironment> extract_environment(PyObject* o) {
  return extract_native<PyEnvironment>(o, g_env_attr, "_env", "Expected (Py)Environment",
                                       [](const SharedEnvironment& e) { return e; });
}

}  // namespace ov::py
