// Adding a name to a module: the attribute and its entry in `__all__`.
#include "error/internal_failure.h"
#include "python/binding/exceptions.h"
#include "python/binding/instance.h"
#include "python/binding/module.h"

namespace ov::py {

// If `__all__` is missing, it is created as an empty list; a `__all__` that is not a list gives a
// cast error. The name is appended to `__all__` before the attribute is set, so if setting the
// attribute fails, the name stays listed without its attribute.
PyStatus module_add(PyObject* module, const char* name, Ref value) {
  Ref name_obj = Ref::steal(PyUnicode_FromString(name));
  if (!name_obj) fail("Python API call failed");
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  // Only an AttributeError counts as "absent"; any other lookup error is returned unchanged.
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PythonError::fetch();
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all) return PythonError::fetch();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return PythonError::fetch();
  } else if (!PyList_Check(all.get())) {
    return cast_error(all.get(), "PyList");
  }
  if (PyList_Append(all.get(), name_obj.get()) < 0) {
    PythonError e = PythonError::fetch();
    fail("could not append __name__ to __all__: " + debug_exception(e.value()));
  }
  if (PyObject_SetAttr(module, name_obj.get(), value.get()) < 0) return PythonError::fetch();
  return None{};
}

}  // namespace ov::py
