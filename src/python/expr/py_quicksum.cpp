// `quicksum(iterable, start=None)`: adds expressions, variables and numbers
// in place into one accumulator instead of building a new expression per `+`.
// The iterable (flattened first when it is an array) is consumed once into a
// list before anything is added, since choosing the accumulator's environment
// may need to look at every element.
//
// Without `start`, the usual elements (plain numbers, variable objects,
// expression objects) are first summed in one pass straight into a local
// expression: reading them runs no Python code and changes nothing, so when
// an element is of another kind or an addition fails, that sum is dropped
// and the general road (the environment scan, then one addition per element
// with its conversions and errors) runs from the start as if it had not been
// tried. Its sum is the same to the bit: the same additions in the same order.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/util/prefetch.h"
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
  OV_PY_TRY(const std::size_t room, hinted_room(iterable, PyObject_LengthHint(iterable, 0)));
  out.items.reserve(room);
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
  OV_PY_TRY(Ref expr, lookup_attribute(o, g_expr_name, "_expr"));
  if (expr) {
    if (!is_instance<PyExpression>(expr.get())) return cast_error(expr.get(), "PyExpression");
    OV_PY_TRY(SelfRef<PyExpression> e, extract_ref<PyExpression>(expr.get()));
    return std::optional<SharedEnvironment>(e->read([](const Expression& x) { return x.env(); }));
  }
  OV_PY_TRY(Ref var, lookup_attribute(o, g_v_name, "_v"));
  if (var) {
    if (!is_instance<PyVariable>(var.get())) return cast_error(var.get(), "PyVariable");
    OV_PY_TRY(SelfRef<PyVariable> v, extract_ref<PyVariable>(var.get()));
    return std::optional<SharedEnvironment>(v->env());
  }
  return std::optional<SharedEnvironment>();
}

PyResult<OpsOther> operand_of(PyObject* o) {
  if (!plain(o)) {
    OV_PY_TRY(Ref expr, lookup_attribute(o, g_expr_name, "_expr"));
    if (expr) {
      OV_PY_TRY(ExprContent c, extract_expression(expr.get()));
      return OpsOther(std::move(c));
    }
    OV_PY_TRY(Ref var, lookup_attribute(o, g_v_name, "_v"));
    if (var) {
      OV_PY_TRY(Variable v, extract_variable(var.get()));
      return OpsOther(std::move(v));
    }
  }
  OV_PY_TRY(std::optional<OpsOther> fast, try_ops_other(o));
  if (fast) return std::move(*fast);
  return extract_ops_other(o);
}

// How many elements ahead the direct sum loads an element's object, and half
// as far ahead the block of the expression it holds: shuffled elements are
// scattered over memory, and the misses of a few overlap instead of coming
// one after the other (scaling_bench, quicksum with ids shuffled).
constexpr std::size_t kAhead = 16;

// Start loading what the direct sum reads of an element; only hints. An
// object of the module spans two lines when it starts past a line's first
// half, and its borrow word may then lie in the second.
void load_object_ahead(PyObject* o) {
  prefetch_for_reading(o);
  prefetch_for_reading(reinterpret_cast<const char*>(o) + sizeof(Instance<PyExpression>) - 1);
}

void load_holder_ahead(PyObject* o, PyTypeObject* expression_type) {
  if (Py_TYPE(o) != expression_type) return;
  const ExprContent& c = instance_of<PyExpression>(o)->value;
  if (const auto* h = std::get_if<ExprContent::ExprHolder>(&c.holder())) {
    // The value sits behind the holder's count and lock; the lock and the
    // expression's fields span two lines.
    const char* value = reinterpret_cast<const char*>(&h->unlocked());
    prefetch_for_reading(value - 16);
    prefetch_for_reading(value + sizeof(Expression) - 1);
  }
}

// The sum of the `n` elements `at(i)` when every one is a plain number (an
// exact float, int or bool), a variable object or an expression object not
// exclusively borrowed, and every addition succeeds. The sum's environment
// is `env` when given, else that of the first element that has one. Nothing
// when an element is of another kind, an addition fails, or (without `env`)
// no element has an environment; nothing observable has happened then.
template <class At>
std::optional<Expression> direct_sum(std::size_t n, At at, const SharedEnvironment* env) {
  PyTypeObject* const expression_type = PyExpression::cell().class_object_or_fail();
  PyTypeObject* const variable_type = PyVariable::cell().class_object_or_fail();
  std::optional<Expression> acc;
  if (env != nullptr) acc.emplace(*env);
  // Numbers met before any environment: the same additions from 0.0 that the
  // accumulator's constant would receive.
  double offset = 0.0;
  for (std::size_t i = 0; i < std::min(n, kAhead); ++i) load_object_ahead(at(i));
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) load_object_ahead(at(i + kAhead));
    if (i + kAhead / 2 < n) load_holder_ahead(at(i + kAhead / 2), expression_type);
    PyObject* o = at(i);
    PyTypeObject* t = Py_TYPE(o);
    double number;
    if (t == &PyFloat_Type) {
      number = PyFloat_AS_DOUBLE(o);
    } else if (t == &PyLong_Type || t == &PyBool_Type) {
      number = PyLong_AsDouble(o);
      if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
      }
    } else if (t == expression_type) {
      auto* inst = instance_of<PyExpression>(o);
      if (inst->borrow.load(std::memory_order_relaxed) == kExclusive) return std::nullopt;
      auto add = [&](const Expression& f) {
        if (!acc) acc.emplace(f.env(), offset);
        return acc->add_assign(f);
      };
      const auto* holder = std::get_if<ExprContent::ExprHolder>(&inst->value.holder());
      if (holder == nullptr) {
        // A model's objective view, read under the model's lock.
        if (!inst->value.read(add).ok()) return std::nullopt;
        continue;
      }
      // Every call into the module holds the interpreter lock, and no thread
      // switches while it holds a holder's lock: no other thread holds this
      // one now. Read without taking it, which saves its atomic steps (they
      // would also hold back the loads started ahead); this thread holding
      // it is left to the general road, which reports it.
      if (holder->locked_by_this_thread()) return std::nullopt;
      if (!add(holder->unlocked()).ok()) return std::nullopt;
      continue;
    } else if (t == variable_type) {
      auto* inst = instance_of<PyVariable>(o);
      if (inst->borrow.load(std::memory_order_relaxed) == kExclusive) return std::nullopt;
      const Variable& v = inst->value;
      if (!acc) acc.emplace(v.env(), offset);
      if (!acc->add_assign_var(v).ok()) return std::nullopt;
      continue;
    } else {
      return std::nullopt;
    }
    if (acc) {
      acc->add_assign_scalar(number);
    } else {
      offset += number;
    }
  }
  return acc;
}

PyResult<Ref> quicksum_body(PyObject* iterable, std::optional<ExprContent> start) {
  OV_PY_TRY(Ref source, flattened(iterable));
  PyObject* seq = source.get();
  // Iterating these runs no Python code: their items are read in place.
  const bool in_place = PyList_CheckExact(seq) || PyTuple_CheckExact(seq);
  if (!start && in_place) {
    std::optional<SharedEnvironment> active = active_environment_if_any();
    PyObject** items = PySequence_Fast_ITEMS(seq);
    auto at = [items](std::size_t i) { return items[i]; };
    const auto n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq));
    if (std::optional<Expression> sum = direct_sum(n, at, active ? &*active : nullptr)) {
      return new_expression(std::move(*sum));
    }
  }
  OV_PY_TRY(Collected list, collect(seq));

  std::optional<ExprContent> acc = std::move(start);
  if (!acc) {
    std::optional<SharedEnvironment> env = active_environment_if_any();
    auto at = [&list](std::size_t i) { return list.items[i].get(); };
    std::optional<Expression> sum;
    if (!in_place) sum = direct_sum(list.items.size(), at, env ? &*env : nullptr);
    if (sum) {
      if (list.error) return std::move(*list.error);
      return new_expression(std::move(*sum));
    }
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
    "start : PyExpression, optional\n    What the sum starts from; it is added to in place.\n\n"
    "Returns\n-------\nPyExpression\n    A new expression.\n\n"
    "Raises\n------\nPyStartCannotBeInferredError\n"
    "    If no `start` is given, no item is an expression or variable, and no environment is active.";
}  // namespace

PyMethodDef kQuicksumMethod =
    module_function<"quicksum(iterable, start=None)", &quicksum_body>(kQuicksumDoc);

}  // namespace ov::py
