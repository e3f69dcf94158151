// `PyEnvironment` and the per-thread active-environment slot.
//
// Every object made here other than by the constructor (entering a `with`
// block, `_from_ctx`, `_from_capsule`) is a new object over an existing
// environment: it compares equal to its source but is not the same object.
#include "python/expr/py_environment.h"

#include "io/env/environment_text.h"
#include "serializer/versionize.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/core_result.h"
#include "python/expr/comparison.h"
#include "python/binding/exceptions.h"
#include "python/expr/py_variable.h"

namespace ov::py {
namespace {

// The thread's slot: empty, or one strong handle. Released at thread exit.
thread_local std::optional<SharedEnvironment> t_active;

PyObject* g_env_attr = nullptr;

constexpr const char* kCapsuleName = "builtins.capsule.PyEnvironment";

PythonError no_active_environment() {
  return PythonError::with_static(exception_accessor<ExcId::PyNoActiveEnvironmentFoundError>,
                                  "no active environment found.");
}

OV_PARAMS_NONE(kNew, "PyEnvironment", "__new__");
PyResult<Ref> env_new(PyTypeObject* cls) {
  return new_object_of_type<PyEnvironment>(cls, SharedEnvironment::new_empty());
}

std::uint64_t env_id(const SelfRef<PyEnvironment>& self) { return self->id(); }

std::size_t env_num_variables(const SelfRef<PyEnvironment>& self) { return self->num_variables(); }

OV_PARAMS(kGetVariable, "PyEnvironment", "get_variable", 1, "name");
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
  return unwind::catch_panic([&]() -> PyResult<int> { return env->contains(name.value()) ? 1 : 0; });
}

PyResult<NewObject<PyEnvironment>> env_enter(const SelfRef<PyEnvironment>& self) {
  if (t_active) {
    return PythonError::with_static(exception_accessor<ExcId::PyMultipleActiveEnvironmentsError>,
                                    "multiple active environments are not allowed");
  }
  t_active.emplace(self.value());
  return NewObject<PyEnvironment>{self.value()};
}

OV_PARAMS(kExit, "PyEnvironment", "__exit__", 3, "_exc_type", "_exc_value", "_traceback");
None env_exit(const SelfRef<PyEnvironment>&, PyObject*, PyObject*, PyObject*) {
  // Whatever the slot holds, this thread leaves its block.
  std::optional<SharedEnvironment> gone = std::move(t_active);
  t_active.reset();
  return None{};
}

PyResult<NewObject<PyEnvironment>> env_from_ctx(PyTypeObject*) {
  OV_PY_TRY(SharedEnvironment env, active_environment());
  return NewObject<PyEnvironment>{std::move(env)};
}

std::string env_str(const SelfRef<PyEnvironment>& self) {
  std::string out;
  auto env = self->read();
  env::fmt_environment(*env, FormatMode::plain(), out);
  return out;
}

OV_PARAMS(kEqualContents, "PyEnvironment", "equal_contents", 1, "other");
bool env_equal_contents(const SelfRef<PyEnvironment>& self, SharedEnvironment other) {
  return self->equal_contents(other);
}

// `==`: the same environment (equal ids) and the receiver's contents found in
// the other; anything that is no environment is left to the interpreter.
PyResult<Ref> env_eq(PyObject* self, PyObject* other) {
  auto receiver = operand<PyEnvironment, false>(self);
  if (!receiver) return not_implemented();
  auto o = extract_environment(other);
  if (!o.ok()) return not_implemented();
  return unwind::catch_panic([&]() -> PyResult<Ref> {
    const SharedEnvironment& a = receiver->value();
    const SharedEnvironment& b = o.value();
    bool equal = a.id() == b.id() && a.equal_contents(b);
    return Ref::borrow(equal ? Py_True : Py_False);
  });
}

OV_PARAMS(kEncode, "PyEnvironment", "encode", 0, "compress", "level");
PyResult<Ref> env_encode(const SelfRef<PyEnvironment>& self, CompressArg compress, LevelArg level) {
  OV_PY_TRY(std::string blob, raise_error(serialize::encode_environment(self.value(), compress_flag(compress),
                                                                        compress_level(level))));
  return checked_new(PyBytes_FromStringAndSize(blob.data(), static_cast<Py_ssize_t>(blob.size())));
}

OV_PARAMS(kSerialize, "PyEnvironment", "serialize", 0, "compress", "level");
PyResult<Ref> env_serialize(const SelfRef<PyEnvironment>& self, CompressArg compress, LevelArg level) {
  return unwind::catch_panic([&] { return env_encode(self, std::move(compress), std::move(level)); });
}

OV_PARAMS(kDecode, "PyEnvironment", "decode", 1, "data");
PyResult<NewObject<PyEnvironment>> env_decode(PyTypeObject*, BytesArg data) {
  OV_PY_TRY(VersionedPayload payload, read_blob(data.data));
  OV_PY_TRY(Environment env, raise_error(versionize::decode_environment(payload)));
  return NewObject<PyEnvironment>{SharedEnvironment(std::move(env))};
}

OV_PARAMS(kDeserialize, "PyEnvironment", "deserialize", 1, "data");
PyResult<NewObject<PyEnvironment>> env_deserialize(PyTypeObject* cls, BytesArg data) {
  return unwind::catch_panic([&] { return env_decode(cls, data); });
}

PyResult<Ref> env_to_capsule(const SelfRef<PyEnvironment>& self) {
  return make_capsule(self.value(), kCapsuleName);
}

OV_PARAMS(kFromCapsule, "PyEnvironment", "_from_capsule", 1, "capsule");
PyResult<NewObject<PyEnvironment>> env_from_capsule(CapsuleArg capsule) {
  OV_PY_TRY(SharedEnvironment env, read_capsule<SharedEnvironment>(capsule.capsule, kCapsuleName));
  return NewObject<PyEnvironment>{std::move(env)};
}

const MemberDef kMembers[] = {
    getter_def("id", &getter_entry<&env_id>),
    getter_def("num_variables", &getter_entry<&env_num_variables>),
    method_def("get_variable", as_cfunction(&fastcall_entry<kGetVariable, &env_get_variable>), kFastcall,
               "get_variable($self, name)\n--\n\n"),
    method_def("variables", as_cfunction(&noargs_entry<&env_variables>), METH_NOARGS,
               "variables($self)\n--\n\n"),
    method_def("__enter__", as_cfunction(&noargs_entry<&env_enter>), METH_NOARGS,
               "__enter__($self)\n--\n\n"),
    method_def("__exit__", as_cfunction(&fastcall_entry<kExit, &env_exit>), kFastcall,
               "__exit__($self, _exc_type, _exc_value, _traceback)\n--\n\n"),
    method_def("_from_ctx", as_cfunction(&noargs_entry<&env_from_ctx>), METH_NOARGS | METH_CLASS,
               "_from_ctx($cls)\n--\n\n"),
    method_def("equal_contents", as_cfunction(&fastcall_entry<kEqualContents, &env_equal_contents>),
               kFastcall, "equal_contents($self, other)\n--\n\n"),
    method_def("encode", as_cfunction(&fastcall_entry<kEncode, &env_encode>), kFastcall,
               "encode($self, compress=True, level=3)\n--\n\n"),
    method_def("serialize", as_cfunction(&fastcall_entry<kSerialize, &env_serialize>), kFastcall,
               "serialize($self, compress=True, level=3)\n--\n\n"),
    method_def("decode", as_cfunction(&fastcall_entry<kDecode, &env_decode>), kFastcall | METH_CLASS,
               "decode($cls, data)\n--\n\n"),
    method_def("deserialize", as_cfunction(&fastcall_entry<kDeserialize, &env_deserialize>), kFastcall | METH_CLASS,
               "deserialize($cls, data)\n--\n\n"),
    method_def("_to_capsule", as_cfunction(&noargs_entry<&env_to_capsule>), METH_NOARGS,
               "_to_capsule($self)\n--\n\n"),
    method_def("_from_capsule", as_cfunction(&fastcall_entry<kFromCapsule, &env_from_capsule>),
               kFastcall | METH_STATIC, "_from_capsule(capsule)\n--\n\n"),
};

const SlotDef kSlots[] = {
    {Py_tp_new, slot_fn<&new_entry<kNew, &env_new>>()},
    {Py_tp_str, slot_fn<&unary_entry<&env_str>>()},
    {Py_tp_richcompare, slot_fn<&richcmp_entry<&equality_richcompare<&env_eq>>>()},
    {Py_sq_contains, slot_fn<&contains_entry<&env_contains>>()},
};

const MemberBlock kFixed{kMembers, kSlots};
constexpr ClassDef kDef = make_class_def<PyEnvironment>("PyEnvironment", "builtins.PyEnvironment",
                                                        "PyEnvironment()\n--\n\n", false, &kFixed);
constinit ClassCell g_cell{kDef};

}  // namespace

ClassCell& PyEnvironment::cell() { return g_cell; }

std::optional<SharedEnvironment> active_environment_if_any() { return t_active; }

PyResult<SharedEnvironment> active_environment() {
  if (!t_active) return no_active_environment();
  return *t_active;
}

PyResult<SharedEnvironment> given_or_active(std::optional<SharedEnvironment> env) {
  if (env) return std::move(*env);
  return active_environment();
}

PyResult<SharedEnvironment> extract_environment(PyObject* o) {
  return extract_native<PyEnvironment>(o, g_env_attr, "_env", "Expected (Py)Environment",
                                       [](const SharedEnvironment& e) { return e; });
}

}  // namespace ov::py
