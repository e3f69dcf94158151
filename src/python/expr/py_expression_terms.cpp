// `items`, `linear_items`, `quadratic_items` and `higher_order_items` of
// `PyExpression`, the iterator and the term views. Every listing copies the
// entries under the holder's read lock and makes the Python objects after
// releasing it; an iterator never sees later changes of its expression.
#include "python/expr/py_expression_terms.h"

#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/expr/py_expression.h"
#include "python/expr/py_variable.h"

namespace ov::py {
namespace {

// Each call builds a new `PyVariable` object from the environment and id; both the linear and
// quadratic listings use it, once per variable slot.
PyResult<Ref> variable_object(const SharedEnvironment& env, VarId id) {
  return new_object<PyVariable>(Variable(env, id));
}

// ---- PyExpression listings ----

NewObject<PyExpressionIterator> expr_items(const SelfRef<PyExpression>& self) {
  // The items are taken from the expression under its read lock and moved into the iterator's
  // state, with `next` at 0 so iteration starts at the first term.
  return NewObject<PyExpressionIterator>{
      ExpressionItems{self->read([](const Expression& e) { return e.items(); }), 0}};
}

// The environment is read once and shared by every variable object built below; the terms are then
// copied out as plain (id, bias) pairs.
PyResult<Ref> expr_linear_items(const SelfRef<PyExpression>& self) {
  SharedEnvironment env = self->read([](const Expression& e) { return e.env(); });
  std::vector<OneVarTerm> terms = self->read([](const Expression& e) {
    const auto& lin = e.linear().biases();
    return std::vector<OneVarTerm>(lin.begin(), lin.end());
  });
  // The list starts with empty slots and `PyList_SET_ITEM` fills each one exactly once, taking
  // over the reference, hence `release()`. An early return drops the partly filled list through
  // `list`.
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(terms.size()))));
  for (std::size_t i = 0; i < terms.size(); ++i) {
    OV_PY_TRY(Ref v, variable_object(env, terms[i].idx));
    OV_PY_TRY(Ref b, to_py(terms[i].bias));
    // `PyTuple_Pack` takes its own references to `v` and `b`, so the locals still drop theirs at
    // the end of each pass.
    Ref pair = Ref::steal(PyTuple_Pack(2, v.get(), b.get()));
    if (!pair) return PythonError::fetch();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

// One quadratic term copied out of the lock: its two variable ids and its coefficient.
struct QuadraticEntry {
  VarId u;
  VarId v;
  double bias;
};

PyResult<Ref> expr_quadratic_items(const SelfRef<PyExpression>& self) {
  SharedEnvironment env = self->read([](const Expression& e) { return e.env(); });
  std::vector<QuadraticEntry> entries = self->read([](const Expression& e) {
    std::vector<QuadraticEntry> out;
    // An expression with no quadratic part has a null `quadratic()` and yields an empty list;
    // otherwise the order of `for_each` is the order of the list.
    if (e.quadratic()) e.quadratic()->for_each([&](VarId u, VarId v, double b) { out.push_back({u, v, b}); });
    return out;
  });
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(entries.size()))));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    OV_PY_TRY(Ref u, variable_object(env, entries[i].u));
    OV_PY_TRY(Ref v, variable_object(env, entries[i].v));
    OV_PY_TRY(Ref b, to_py(entries[i].bias));
    Ref triple = Ref::steal(PyTuple_Pack(3, u.get(), v.get(), b.get()));
    if (!triple) return PythonError::fetch();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), triple.release());
  }
  return list;
}

// Each stored key is turned into its variable ids by `key_to_indices`; for example, a term over
// three variables yields `([x, y, z], coefficient)`.
PyResult<Ref> expr_higher_order_items(const SelfRef<PyExpression>& self) {
  SharedEnvironment env = self->read([](const Expression& e) { return e.env(); });
  std::vector<std::pair<std::vector<VarId>, double>> entries = self->read([](const Expression& e) {
    std::vector<std::pair<std::vector<VarId>, double>> out;
    if (e.higher_order()) {
      for (const auto& entry : *e.higher_order()) {
        out.emplace_back(higher_order::key_to_indices(entry.key), entry.value);
      }
    }
    return out;
  });
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(entries.size()))));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The ids become `Variable`s of the shared environment, and `variables_to_list` makes the
    // inner Python list.
    std::vector<Variable> vars;
    vars.reserve(entries[i].first.size());
    for (VarId id : entries[i].first) vars.emplace_back(env, id);
    OV_PY_TRY(Ref vs, variables_to_list(std::move(vars)));
    OV_PY_TRY(Ref b, to_py(entries[i].second));
    Ref pair = Ref::steal(PyTuple_Pack(2, vs.get(), b.get()));
    if (!pair) return PythonError::fetch();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

using E = Members<PyExpression>;
// These methods reach `PyExpression` through `kExpressionTermsBlock`.
const MemberDef kExpressionMembers[] = {
    E::method<"items($self)", &expr_items>("An iterator over the terms as (term view, coefficient) pairs."),
    E::method<"linear_items($self)", &expr_linear_items>(
        "The linear terms as (variable, coefficient) pairs."),
    E::method<"quadratic_items($self)", &expr_quadratic_items>(
        "The quadratic terms as (variable, variable, coefficient) triples."),
    E::method<"higher_order_items($self)", &expr_higher_order_items>(
        "The higher-order terms as (list of variables, coefficient) pairs."),
};

// ---- the iterator ----

PyResult<Ref> iter_self(const SelfRef<PyExpressionIterator>& self) { return Ref::borrow(self.object()); }

// The view type follows the variable count: 0 gives `PyConstant`, 1 `PyLinear`, 2 `PyQuadratic`, 3
// or more `PyHigherOrder`. The variables are moved out of the item, which is fine because
// `iter_next` passes each item here only once.
PyResult<Ref> view_of(ExpressionItem& item) {
  std::vector<Variable>& vars = item.variables;
  switch (vars.size()) {
    case 0:
      return new_object<PyConstant>(NoValue{});
    case 1:
      return new_object<PyLinear>(std::move(vars[0]));
    case 2:
      return new_object<PyQuadratic>(std::pair<Variable, Variable>(std::move(vars[0]), std::move(vars[1])));
    default:
      return new_object<PyHigherOrder>(std::move(vars));
  }
}

// An empty optional marks the end once `next` reaches the snapshot's size. `next` is advanced
// before the view is built, so if building fails, that item is skipped and the next call starts
// with the following one.
PyResult<std::optional<Ref>> iter_next(const SelfMut<PyExpressionIterator>& self) {
  ExpressionItems& state = self.value();
  if (state.next >= state.items.size()) return std::optional<Ref>();
  ExpressionItem& item = state.items[state.next++];
  OV_PY_TRY(Ref view, view_of(item));
  OV_PY_TRY(Ref bias, to_py(item.bias));
  Ref pair = Ref::steal(PyTuple_Pack(2, view.get(), bias.get()));
  if (!pair) return PythonError::fetch();
  return std::optional<Ref>(std::move(pair));
}

// `__iter__` returns the iterator itself, so it can be used directly in a `for` loop.
const SlotDef kIteratorSlots[] = {
    {Py_tp_iter, slot_fn<&unary_entry<&iter_self>>()},
    {Py_tp_iternext, slot_fn<&iternext_entry<&iter_next>>()},
};
const MemberBlock kIteratorBlock{{}, kIteratorSlots};

// ---- the views ----

template <std::size_t N>
PyResult<Ref> match_args(const std::array<const char*, N>& names) {
  // `PyTuple_SET_ITEM` takes over each new string. If a later string fails, the partly filled
  // tuple is dropped through `tuple`.
  OV_PY_TRY(Ref tuple, checked_new(PyTuple_New(static_cast<Py_ssize_t>(N))));
  for (std::size_t i = 0; i < N; ++i) {
    PyObject* s = PyUnicode_FromString(names[i]);
    if (s == nullptr) return PythonError::fetch();
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), s);
  }
  return tuple;
}

// These tuples become `__match_args__`, so patterns such as `case Linear(v)` or `case Quadratic(a,
// b)` bind the getters by position.
PyResult<Ref> linear_match_args() { return match_args(std::array<const char*, 1>{"var"}); }
PyResult<Ref> quadratic_match_args() { return match_args(std::array<const char*, 2>{"var_a", "var_b"}); }
PyResult<Ref> higher_order_match_args() { return match_args(std::array<const char*, 1>{"vars"}); }

// A constant term has no variables, so its text never changes.
std::string_view constant_str(const SelfRef<PyConstant>&) { return "Constant()"; }

// "Head(name, name, …)"; the first variable that no longer exists fails it.
PyResult<std::string> names_text(const char* head, const std::vector<const Variable*>& vars) {
  std::string out = head;
  out += '(';
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (i > 0) out += ", ";
    OV_PY_TRY(std::string name, raise_error(vars[i]->name()));
    out += name;
  }
  out += ')';
  return out;
}

// Each access of `var` makes a new `PyVariable` object for the term's variable.
NewObject<PyVariable> linear_var(const SelfRef<PyLinear>& self) { return NewObject<PyVariable>{self.value()}; }
PyResult<std::string> linear_str(const SelfRef<PyLinear>& self) { return names_text("Linear", {&self.value()}); }

NewObject<PyVariable> quadratic_var_a(const SelfRef<PyQuadratic>& self) {
  return NewObject<PyVariable>{self->first};
}
NewObject<PyVariable> quadratic_var_b(const SelfRef<PyQuadratic>& self) {
  return NewObject<PyVariable>{self->second};
}
PyResult<std::string> quadratic_str(const SelfRef<PyQuadratic>& self) {
  return names_text("Quadratic", {&self->first, &self->second});
}

// Each access builds a new list, so changing it leaves the view untouched.
PyResult<Ref> higher_order_vars(const SelfRef<PyHigherOrder>& self) { return variables_to_list(self.value()); }
PyResult<std::string> higher_order_str(const SelfRef<PyHigherOrder>& self) {
  // Pointers into the view's own vector let `names_text` read the names without building new
  // `Variable`s.
  std::vector<const Variable*> vars;
  for (const Variable& v : self.value()) vars.push_back(&v);
  return names_text("HigherOrder", vars);
}

// `PyConstant` has no members; its only slot is `__str__`.
const SlotDef kConstantSlots[] = {{Py_tp_str, slot_fn<&unary_entry<&constant_str>>()}};
const MemberBlock kConstantBlock{{}, kConstantSlots};

const MemberDef kLinearMembers[] = {
    Members<PyLinear>::getter<"var", &linear_var>("The term's variable."),
    Members<PyLinear>::class_attr<"__match_args__", &linear_match_args>(),
};
const SlotDef kLinearSlots[] = {{Py_tp_str, slot_fn<&unary_entry<&linear_str>>()}};
const MemberBlock kLinearBlock{kLinearMembers, kLinearSlots};

using Q = Members<PyQuadratic>;
const MemberDef kQuadraticMembers[] = {
    Q::getter<"var_a", &quadratic_var_a>("The term's first variable."),
    Q::getter<"var_b", &quadratic_var_b>("The term's second variable."),
    Q::class_attr<"__match_args__", &quadratic_match_args>(),
};
const SlotDef kQuadraticSlots[] = {{Py_tp_str, slot_fn<&unary_entry<&quadratic_str>>()}};
const MemberBlock kQuadraticBlock{kQuadraticMembers, kQuadraticSlots};

const MemberDef kHigherOrderMembers[] = {
    Members<PyHigherOrder>::getter<"vars", &higher_order_vars>("The term's variables."),
    Members<PyHigherOrder>::class_attr<"__match_args__", &higher_order_match_args>(),
};
const SlotDef kHigherOrderSlots[] = {{Py_tp_str, slot_fn<&unary_entry<&higher_order_str>>()}};
const MemberBlock kHigherOrderBlock{kHigherOrderMembers, kHigherOrderSlots};

}  // namespace

// Exported with methods and no slots; `PyExpression`'s class combines it with its other blocks.
const MemberBlock kExpressionTermsBlock{kExpressionMembers, {}};

// The iterator cannot be subclassed, while the four views can; none of them is created from
// Python, only by `items` and the iterator.
OV_CLASS(PyExpressionIterator, kNotSubclassable,
         "Iterates over the terms of an expression as (term view, coefficient) pairs.", kIteratorBlock);
OV_CLASS(PyConstant, kSubclassable,
         "The constant term of an expression, as yielded by `PyExpression.items()`.", kConstantBlock);
OV_CLASS(PyLinear, kSubclassable, "A linear term of an expression: one variable.", kLinearBlock);
OV_CLASS(PyQuadratic, kSubclassable, "A quadratic term of an expression: two variables.", kQuadraticBlock);
OV_CLASS(PyHigherOrder, kSubclassable,
         "A term of more than two variables of an expression.", kHigherOrderBlock);

}  // namespace ov::py
