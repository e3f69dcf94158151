// The module `_ov`: its one entry point `PyInit__ov` and the body that fills
// it. Single-phase initialisation, no per-module state; the first interpreter
// to import the module owns it for the life of the process.
#pragma once

#include "python/binding/python_error.h"

namespace ov::py {

// The method record of `quicksum` (its own file).
extern PyMethodDef kQuicksumMethod;

// Adds `value` under `name` and appends the name to `__all__`.
PyStatus module_add(PyObject* module, const char* name, Ref value);

}  // namespace ov::py
