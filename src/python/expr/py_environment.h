// `PyEnvironment`, the Python face of one shared environment, and the calling
// thread's active-environment slot that `with` blocks fill and empty. The slot
// holds a strong handle of its own, so an active environment outlives every
// Python object of it; it is touched only by its own thread and needs no lock.
#pragma once

#include <optional>

#include "core/environment/shared_environment.h"
#include "python/binding/args.h"

namespace ov::py {

struct PyEnvironment {
  using Value = SharedEnvironment;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A new handle to the calling thread's active environment, if any.
std::optional<SharedEnvironment> active_environment_if_any();
// The same; an empty slot is `PyNoActiveEnvironmentFoundError`
// "no active environment found.".
PyResult<SharedEnvironment> active_environment();
// The given environment, else the active one.
PyResult<SharedEnvironment> given_or_active(std::optional<SharedEnvironment> env);

// An environment argument: a `PyEnvironment` or an object whose `_env` is one.
PyResult<SharedEnvironment> extract_environment(PyObject* o);

template <>
struct FromPy<SharedEnvironment> {
  static PyResult<SharedEnvironment> convert(PyObject* o) { return extract_environment(o); }
};

}  // namespace ov::py
