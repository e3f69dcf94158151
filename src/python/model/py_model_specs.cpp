// `PyModelSpecs`: construction from six optional fields, the getters, the
// one-sided test and the text. The value is the object's own, so no lock is
// ever taken.
#include "python/model/py_model_specs.h"

#include <vector>

#include "io/specs_text.h"
#include "python/binding/members.h"
#include "python/binding/py_enums.h"

namespace ov::py {
namespace {

// Starts null and is handed, with the name `_sp`, to `extract_native` in `extract_model_specs`.
PyObject* g_sp_attr = nullptr;

// A `PyCtype` argument, converted to the core `Ctype`.
struct CtypeValue {
  Ctype ctype;

  static PyResult<CtypeValue> from_py(PyObject* o) {
    OV_PY_TRY(std::uint8_t code, enum_code<PyCtype>(o));
    // The code is range-checked before the cast, so only codes up to `GreaterEqual` are ever
    // turned into a `Ctype`.
    if (code > static_cast<std::uint8_t>(Ctype::GreaterEqual)) fail_index(5, code);
    return CtypeValue{static_cast<Ctype>(code)};
  }
};

}  // namespace

// Accepts only what `enum_code<PySense>` accepts, and checks the code against `Sense::Max` before
// casting.
PyResult<SenseArg> FromPy<SenseArg>::convert(PyObject* o) {
  OV_PY_TRY(std::uint8_t code, enum_code<PySense>(o));
  if (code > static_cast<std::uint8_t>(Sense::Max)) fail_index(2, code);
  return SenseArg{static_cast<Sense>(code)};
}

// Same pattern as the sense: codes past `Vtype::Real` are refused before the cast.
PyResult<VtypeValue> FromPy<VtypeValue>::convert(PyObject* o) {
  OV_PY_TRY(std::uint8_t code, enum_code<PyVtype>(o));
  if (code > static_cast<std::uint8_t>(Vtype::Real)) fail_index(5, code);
  return VtypeValue{static_cast<Vtype>(code)};
}

namespace {

// A `None` argument leaves its field unset. An empty list is not `None`: it gives a present, empty
// set, and the getter returns `[]` rather than `None`.
PyResult<Ref> specs_new(PyTypeObject* cls, std::optional<SenseArg> sense,
                        std::optional<std::vector<VtypeValue>> vtypes,
                        std::optional<std::vector<CtypeValue>> constraints, std::optional<std::uint64_t> max_degree,
                        std::optional<std::uint64_t> max_constraint_degree,
                        std::optional<std::uint64_t> max_num_variables) {
  ModelSpecs s;
  if (sense) s.sense = sense->sense;
  if (vtypes) {
    std::vector<Vtype> v;
    for (const VtypeValue& x : *vtypes) v.push_back(x.vtype);
    // The list becomes a set that the getter reads back in bit order, so the order of the given
    // list is not kept.
    s.vtypes = VtypeSet::from_vtypes(v);
  }
  if (constraints) {
    std::vector<Ctype> c;
    for (const CtypeValue& x : *constraints) c.push_back(x.ctype);
    s.constraints = CtypeSet::from_ctypes(c);
  }
  // The three limits are copied as they stand; `None` stays unset and means no limit.
  s.max_degree = max_degree;
  s.max_constraint_degree = max_constraint_degree;
  s.max_num_variables = max_num_variables;
  return new_object_of_type<PyModelSpecs>(cls, s);
}

// `None` when no sense is required; otherwise a new `PySense` built from the enumeration's code.
std::optional<NewObject<PySense>> specs_sense(const SelfRef<PyModelSpecs>& self) {
  if (!self->sense) return std::nullopt;
  return NewObject<PySense>{static_cast<std::uint8_t>(*self->sense)};
}

// Members of a bit set in increasing bit order.
template <class E>
std::vector<NewObject<E>> members(std::uint8_t bits, unsigned count) {
  std::vector<NewObject<E>> out;
  // Bit `i` maps to the member with code `i`, e.g. `bits` 0b00101 with `count` 5 gives codes 0 and
  // 2. Bits at or above `count` are ignored.
  for (unsigned i = 0; i < count; ++i) {
    if (bits & (1u << i)) out.push_back(NewObject<E>{static_cast<std::uint8_t>(i)});
  }
  return out;
}

std::optional<std::vector<NewObject<PyVtype>>> specs_vtypes(const SelfRef<PyModelSpecs>& self) {
  if (!self->vtypes) return std::nullopt;
  // Only the low five bits of the set are read back.
  return members<PyVtype>(self->vtypes->bits, 5);
}

std::optional<std::vector<NewObject<PyCtype>>> specs_constraints(const SelfRef<PyModelSpecs>& self) {
  if (!self->constraints) return std::nullopt;
  return members<PyCtype>(self->constraints->bits, 5);
}

std::optional<std::uint64_t> specs_max_degree(const SelfRef<PyModelSpecs>& self) { return self->max_degree; }
std::optional<std::uint64_t> specs_max_constraint_degree(const SelfRef<PyModelSpecs>& self) {
  return self->max_constraint_degree;
}
std::optional<std::uint64_t> specs_max_num_variables(const SelfRef<PyModelSpecs>& self) {
  return self->max_num_variables;
}

// `other` goes through `extract_model_specs`, so it may be a `PyModelSpecs` or an object whose
// `_sp` is one. The check runs on a copy of that value.
bool specs_satisfies(const SelfRef<PyModelSpecs>& self, ModelSpecs other) { return self->satisfies(other); }

// Both `str()` and `repr()` use this text from `specs::fmt_model_specs`.
std::string specs_str(const SelfRef<PyModelSpecs>& self) {
  std::string out;
  specs::fmt_model_specs(self.value(), out);
  return out;
}

constexpr const char* kSpecsNewDoc =
    "Each argument may be None, which leaves that part unconstrained.\n\n"
    "Parameters\n----------\nsense : PySense or None\n    The required sense.\n"
    "vtypes : list of PyVtype or None\n    The allowed variable types.\n"
    "constraints : list of PyCtype or None\n    The allowed constraint kinds.\nmax_degree : int or None\n"
    "    The highest degree of the objective.\nmax_constraint_degree : int or None\n"
    "    The highest degree of a constraint.\nmax_num_variables : int or None\n"
    "    The highest number of variables in use.";

using M = Members<PyModelSpecs>;
const MemberDef kMembers[] = {
    M::constructor<"PyModelSpecs(sense, vtypes, constraints, max_degree, max_constraint_degree, "
                   "max_num_variables)",
                   &specs_new>(kSpecsNewDoc),
    M::getter<"sense", &specs_sense>("The required sense, or None."),
    M::getter<"vtypes", &specs_vtypes>("The allowed variable types, or None."),
    M::getter<"constraints", &specs_constraints>("The allowed constraint kinds, or None."),
    M::getter<"max_degree", &specs_max_degree>("The highest allowed degree of the objective, or None."),
    M::getter<"max_constraint_degree", &specs_max_constraint_degree>(
        "The highest allowed degree of a constraint, or None."),
    M::getter<"max_num_variables", &specs_max_num_variables>(
        "The highest allowed number of variables, or None."),
    M::method<"satisfies($self, other)", &specs_satisfies>(
        "Whether anything these specifications describe is also allowed by `other`."),
};
// `repr()` gives the same text as `str()`, not a constructor call.
const SlotDef kSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&specs_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&specs_str>>()},
};
const MemberBlock kBlock{kMembers, kSlots};

}  // namespace

// The value is fixed at construction, and the class cannot be subclassed.
OV_CLASS(PyModelSpecs, kNotSubclassable,
         "What a model looks like or what a solver accepts: sense, types, constraint kinds, degrees, size.",
         kBlock);

// The lambda copies the value out of the native object, so the caller's `ModelSpecs` is
// independent of that object.
PyResult<ModelSpecs> extract_model_specs(PyObject* o) {
  return extract_native<PyModelSpecs>(o, g_sp_attr, "_sp", "Expected (Py)ModelSpecs",
                                      [](const ModelSpecs& s) { return s; });
}

}  // namespace ov::py
