// `PySampleView`: the values of one sample by column position, variable
// name or variable. A key is converted, and an object's `_v` read, before
// the solution's lock is taken, so no Python code runs under it.
#include <string>

#include "core/solution/sample_view.h"
#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/expr/py_variable.h"
#include "python/sol/py_solution.h"

namespace ov::py {
namespace {

PyObject* g_v_attr = nullptr;

using ViewRef = SelfRef<PySampleView>;

// A position, a name or a variable; never fails on its own: an object that
// is none of them is looked up by its `_v` attribute. An exception of its
// `__index__` that passes through ends the look.
PyResult<SampleKey> sample_key(PyObject* key) {
  if (PyIndex_Check(key)) {
    Ref index = Ref::steal(PyNumber_Index(key));
    if (index) {
      unsigned long long p = PyLong_AsUnsignedLongLong(index.get());
      if (!(p == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        return SampleKey(static_cast<std::size_t>(p));
      }
    }
    OV_PY_CHECK(clear_unless_passing());
  }
  if (PyUnicode_Check(key)) {
    auto s = FromPy<std::string>::convert(key);
    if (s.ok()) return SampleKey(std::move(s).value());
  }
  if (is_instance<PyVariable>(key)) {
    auto v = SelfRef<PyVariable>::take(key);
    if (v.ok()) return SampleKey(v.value().value());
  }
  Ref attr = Ref::steal(PyObject_GetAttr(key, interned_attribute(g_v_attr, "_v")));
  if (!attr) return PythonError::fetch();
  OV_PY_TRY(SelfRef<PyVariable> v, extract_ref<PyVariable>(attr.get()));
  return SampleKey(v.value());
}

PyResult<Ref> view_getitem(PyObject* self, PyObject* key) {
  OV_PY_TRY(ViewRef view, extract_ref<PySampleView>(self));
  OV_PY_TRY(SampleKey k, sample_key(key));
  Result<SampleValue> value = [&] {
    auto g = view->solution.read();
    return SampleView(*g, static_cast<std::size_t>(view->index)).get(k);
  }();
  OV_PY_TRY(SampleValue v, raise_error(std::move(value)));
  return sample_value_to_py(v);
}

std::size_t view_len(const ViewRef& self) { return self->solution.read()->samples.size(); }

NewObject<PySampleIterator> view_iter(const ViewRef& self) {
  return NewObject<PySampleIterator>{SampleColumnPosition{self->solution, self->index, 0}};
}

std::string view_str(const ViewRef& self) {
  std::string out;
  auto g = self->solution.read();
  SampleView(*g, static_cast<std::size_t>(self->index)).fmt_values(out);
  return out;
}

PyResult<Ref> view_to_dict(const ViewRef& self) {
  std::vector<std::pair<std::string, SampleValue>> entries;
  {
    auto g = self->solution.read();
    entries.reserve(g->samples.size());
    for (const auto& column : g->samples) {
      entries.emplace_back(column.key, column.value.element_at(static_cast<std::size_t>(self->index)));
    }
  }
  OV_PY_TRY(Ref dict, checked_new(PyDict_New()));
  for (const auto& [name, value] : entries) {
    OV_PY_TRY(Ref k, to_py(name));
    OV_PY_TRY(Ref v, sample_value_to_py(value));
    if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return PythonError::fetch();
  }
  return dict;
}

using V = Members<PySampleView>;
const MemberDef kMembers[] = {
    V::method<"to_dict($self)", &view_to_dict>("The sample as a dict from variable names to values."),
};
const SlotDef kSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&view_str>>()},
    {Py_tp_iter, slot_fn<&unary_entry<&view_iter>>()},
    {Py_mp_length, slot_fn<&len_entry<&view_len>>()},
    {Py_mp_subscript, slot_fn<&binary_entry<&view_getitem>>()},
};
const MemberBlock kBlock{kMembers, kSlots};

}  // namespace

OV_CLASS(PySampleView, kNotSubclassable,
         "The values of one sample, by column position, variable name or variable.",
         kBlock);

}  // namespace ov::py
