// The walk over a dict's items that every dict argument goes through. The
// body converts a key or a value, which may run Python code (a key's
// property, a value's `__float__`, `__index__` or `__iter__`), and that code
// may change the dict: the references `PyDict_Next` hands out are borrowed
// and would be freed with their entry. So the walk owns the dict, and the
// key and value for the body's call, and reads every item the dict held when
// it began exactly once, or fails as CPython's own iteration does. An item
// read without running Python code (a str key and an int value, say) needs
// none of that: nothing can change the dict while it is read.
#pragma once

#include "python/binding/fixed_errors.h"
#include "python/binding/python_error.h"
#include "python/binding/ref.h"

namespace ov::py {

// Calls `body(key, value)` (returning a `PyStatus`) for each item of the
// dict `o`, in the dict's order, and ends at the first error. When the body
// changes the dict before its last item is read: `RuntimeError`
// "dictionary changed size during iteration", or "dictionary keys changed
// during iteration" where the size stayed. A change after the last item is
// read goes unnoticed: every item was read as it was.
//
// `plain(key, value)` is offered each item first, as the dict holds it
// (borrowed): it reads an item whose reading runs no Python code and cannot
// fail, and returns true, or declines it untouched and returns false. Only
// the items it declines are owned and given to `body`.
template <class Plain, class F>
PyStatus for_each_item(PyObject* o, Plain&& plain, F&& body) {
  const Ref dict = Ref::borrow(o);
  const Py_ssize_t size = PyDict_GET_SIZE(o);
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (Py_ssize_t read = 0; read < size; ++read) {
    if (PyDict_GET_SIZE(o) != size) return fixed::dict_changed_size();
    if (!PyDict_Next(o, &pos, &key, &value)) return fixed::dict_keys_changed();
    if (plain(key, value)) [[likely]] continue;
    const Ref k = Ref::borrow(key);
    const Ref v = Ref::borrow(value);
    OV_PY_CHECK(body(k.get(), v.get()));
  }
  return None{};
}

// The same with every item owned and given to `body`.
template <class F>
PyStatus for_each_item(PyObject* o, F&& body) {
  return for_each_item(o, [](PyObject*, PyObject*) { return false; }, body);
}

}  // namespace ov::py
