// `quicksum(iterable, start=None)`: adds expressions, variables and numbers
// in place into one accumulator instead of building a new expression per `+`.
// The iterable (flattened first when it is an array) is consumed once into a
// list before anything is added, since choosing the accumulator's environment
// may need to look at every element.
#include <cctype>
#include <string>
#include <vector>

#include "python/binding/exceptions.h"
#include "python/binding/members.h"
#include "python/binding/module.h"
#include "python/expr/py_environment.h"
#include "python/expr/py_expression.h"
#include "python/expr/py_variable.h"

namespace ov::py {
namespace {

PyObject* g_expr_name = nullptr;
PyObject* g_v_name = nullptr;
PyObject* g_flatten_name = nullptr;

// The attribute, or null when the object has none; a lookup that raises
// counts as absent.
Ref lookup(PyObject* o, PyObject*& slot, const char* name) {
  PyObject* result = nullptr;
  if (_PyObject_LookupAttr(o, interned_attribute(slot, name), &result) < 0) PyErr_Clear();
  return Ref::steal(result);
}

// Objects of these exact types carry neither `_expr` nor `_v`.
bool plain(PyObject* o) {
  PyTypeObject* t = Py_TYPE(o);
  return t == &PyFloat_Type || t == &PyLong_Type || t == &PyBool_Type ||
         t == PyExpression::cell().class_object_or_fail() || t == PyVariable::cell().class_object_or_fail();
}

PyResult<Ref> flattened(PyObject* iterable) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(iterable)));
  if (!name) return PythonError::fetch();
  Ref upper = Ref::steal(PyObject_CallMethod(name.get(), "upper", nullptr));
  if (!upper) return PythonError::fetch();
  Ref marker = Ref::steal(PyUnicode_FromString("ARRAY"));
  if (!marker) return PythonError::fetch();
  int found = PyUnicode_Contains(upper.get(), marker.get());
  if (found < 0) return PythonError::fetch();
  if (found == 0) return Ref::borrow(iterable);
  Ref flat = Ref::steal(PyObject_CallMethodNoArgs(iterable, interned_attribute(g_flatten_name, "flatten")));
  if (!flat) return PythonError::fetch();
  return flat;
}

// Every element in order; an exception of the iterator ends the list and is
// kept as its last entry.
struct Collected {
  std::vector<Ref> items;
  std::optional<PythonError> error;
};

PyResult<Collected> collect(PyObject* iterable) {
  Ref iter = Ref::steal(PyObject_GetIter(iterable));
  if (!iter) return PythonError::fetch();
  Collected out;
  out.items.reserve(hinted_room(iterable, PyObject_LengthHint(iterable, 0)));
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) out.items.push_back(std::move(item));
  if (PyErr_Occurred()) out.error.emplace(PythonError::fetch());
  return out;
}

// The environment an element brings, if any.
PyResult<std::optional<SharedEnvironment>> environment_of(PyObject* o) {
  if (is_instance<PyVariable>(o)) {
    OV_PY_TRY(SelfRef<PyVariable> v, extract_ref<PyVariable>(o));
    return std::optional<SharedEnvironment>(v->env());
  }
  if (is_instance<PyExpression>(o)) {
    OV_PY_TRY(SelfRef<PyExpression> e, extract_ref<PyExpression>(o));
    return std::optional<SharedEnvironment>(e->read([](const Expression& x) { return x.env(); }));
  }
  if (plain(o)) return std::optional<SharedEnvironment>();
  if (Ref attr = lookup(o, g_expr_name, "_expr")) {
    if (!is_instance<PyExpression>(attr.get())) return cast_error(attr.get(), "PyExpression");
    OV_PY_TRY(SelfRef<PyExpression> e, extract_ref<PyExpression>(attr.get()));
    return std::optional<SharedEnvironment>(e->read([](const Expression& x) { return x.env(); }));
  }
  if (Ref attr = lookup(o, g_v_name, "_v")) {
    if (!is_instance<PyVariable>(attr.get())) return cast_error(attr.get(), "PyVariable");
    OV_PY_TRY(SelfRef<PyVariable> v, extract_ref<PyVariable>(attr.get()));
    return std::optional<SharedEnvironment>(v->env());
  }
  return std::optional<SharedEnvironment>();
}

PyResult<OpsOther> operand_of(PyObject* o) {
  if (!plain(o)) {
    if (Ref attr = lookup(o, g_expr_name, "_expr")) {
      OV_PY_TRY(ExprContent c, extract_expression(attr.get()));
      return OpsOther(std::move(c));
    }
    if (Ref attr = lookup(o, g_v_name, "_v")) {
      OV_PY_TRY(Variable v, extract_variable(attr.get()));
      return OpsOther(std::move(v));
    }
  }
  if (std::optional<OpsOther> fast = try_ops_other(o)) return std::move(*fast);
  return extract_ops_other(o);
}

PyResult<Ref> quicksum_body(PyObject* iterable, std::optional<ExprContent> start) {
  OV_PY_TRY(Ref source, flattened(iterable));
  OV_PY_TRY(Collected list, collect(source.get()));

  std::optional<ExprContent> acc = std::move(start);
  if (!acc) {
    std::optional<SharedEnvironment> env = active_environment_if_any();
    if (!env) {
      // The last element that has an environment decides.
      for (const Ref& item : list.items) {
        OV_PY_TRY(std::optional<SharedEnvironment> found, environment_of(item.get()));
        if (found) env = std::move(found);
      }
      if (list.error) return std::move(*list.error);
      if (!env) {
        return PythonError::with_static(exception_accessor<ExcId::PyStartCannotBeInferredError>,
                                        "start cannot be inferred and no active environment found.");
      }
    }
    acc.emplace(ExprContent::fresh(Expression(std::move(*env))));
  }

  for (const Ref& item : list.items) {
    OV_PY_TRY(OpsOther o, operand_of(item.get()));
    OV_PY_CHECK(add_in_place(*acc, std::move(o)));
  }
  if (list.error) return std::move(*list.error);
  return new_object<PyExpression>(std::move(*acc));
}

}  // namespace

namespace {
constexpr const char* kQuicksumDoc =
    "Sum expressions, variables and numbers in place, faster than `sum` or repeated `+`.\n\n"
    "Parameters\n----------\niterable : iterable\n"
    "    Expressions, variables and numbers (an array is flattened first).\n"
    "start : PyExpression, PyVariable or float, optional\n    What the sum starts from.\n\n"
    "Returns\n-------\nPyExpression\n    A new expression.\n\n"
    "Raises\n------\nPyStartCannotBeInferredError\n"
    "    If no `start` is given, no item is an expression or variable, and no environment is active.";
}  // namespace

PyMethodDef kQuicksumMethod =
    module_function<"quicksum(iterable, start=None)", &quicksum_body>(kQuicksumDoc);

}  // namespace ov::py
