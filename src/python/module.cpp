// The extension module's entry point. Single-phase initialisation: one module
// object per interpreter, no per-module state.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_ov",
    "",
    -1,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ov() {
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  if (PyModule_AddStringConstant(module, "__version__", "0.5.8") < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
