// The analysis-result classes, their getters (new dicts and objects on every
// read, no guard: nothing here can fail but an allocation), and the
// conversions of results between the engine and Python.
#include "python/transform/py_analysis_results.h"

#include "python/binding/members.h"
#include "python/binding/py_enums.h"
#include "python/model/py_model_specs.h"
#include "python/transform/adapters/common.h"

namespace ov::py {

// A result left by Python code: the object itself, released with the last
// handle (always under the interpreter lock, see common.h).
class PyObjectResult final : public ForeignObject, public HeldObject {
 public:
  using HeldObject::HeldObject;
};

namespace {

// Builds a new dict in the map's iteration order, with each key as a str and each value converted
// by `value_of`, which may itself return a nested dict. If any step fails, the partly built dict
// is dropped along with its `Ref`.
template <class Map, class F>
PyResult<Ref> dict_of(const Map& map, F&& value_of) {
  OV_PY_TRY(Ref dict, checked_new(PyDict_New()));
  for (const auto& e : map) {
    OV_PY_TRY(Ref key, to_py(std::string_view(e.key)));
    OV_PY_TRY(Ref value, value_of(e.value));
    // `PyDict_SetItem` does not steal its arguments, so `key` and `value` release their own
    // references at the end of each iteration.
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return PythonError::fetch();
  }
  return dict;
}

PyResult<Ref> texts_dict(const OrderedMap<std::string, std::string>& map) {
  return dict_of(map, [](const std::string& v) { return to_py(std::string_view(v)); });
}

// Getters.

double max_bias_val(const SelfRef<MaxBias>& self) { return self->val; }

PyResult<Ref> min_values_vals(const SelfRef<MinConstraintValues>& self) {
  return dict_of(self->vals, [](double v) { return to_py(v); });
}

bool if_else_fulfilled(const SelfRef<IfElseInfo>& self) { return self->fulfilled_condition; }

// Two levels deep. For example, varmap {"x": {"x_0": 1, "x_1": 2}} becomes {'x': {'x_0': 1, 'x_1':
// 2}}: an integer variable, then its binary variables with their coefficients.
PyResult<Ref> int_to_bin_varmap(const SelfRef<IntegerToBinaryInfo>& self) {
  return dict_of(self->varmap, [](const OrderedMap<std::string, std::uint64_t>& bits) {
    return dict_of(bits, [](std::uint64_t w) { return to_py(w); });
  });
}

PyResult<Ref> int_to_bin_offsetmap(const SelfRef<IntegerToBinaryInfo>& self) {
  return dict_of(self->offsetmap, [](std::int64_t o) { return to_py(o); });
}

PyResult<Ref> binary_spin_map(const SelfRef<PyBinarySpinInfo>& self) { return texts_dict(self->map); }

// The enum's underlying value is narrowed to a byte and becomes a new `PyVtype` object on every
// read.
NewObject<PyVtype> binary_spin_old(const SelfRef<PyBinarySpinInfo>& self) {
  return NewObject<PyVtype>{static_cast<std::uint8_t>(self->old_vtype)};
}

NewObject<PyVtype> binary_spin_new(const SelfRef<PyBinarySpinInfo>& self) {
  return NewObject<PyVtype>{static_cast<std::uint8_t>(self->new_vtype)};
}

const MemberDef kMaxBiasMembers[] = {
    Members<MaxBias>::getter<"val", &max_bias_val, kUnguarded>(
        "The largest absolute coefficient of the objective."),
};
const MemberBlock kMaxBiasBlock{kMaxBiasMembers, {}};

const MemberDef kMinValuesMembers[] = {
    Members<MinConstraintValues>::getter<"vals", &min_values_vals, kUnguarded>(
        "Per constraint name, the sum of the negative coefficients of its left-hand side: its\n"
        "lowest value when every variable lies in [0, 1]."),
};
const MemberBlock kMinValuesBlock{kMinValuesMembers, {}};

const MemberDef kIfElseInfoMembers[] = {
    Members<IfElseInfo>::getter<"fulfilled_condition", &if_else_fulfilled, kUnguarded>(
        "Whether the if-else condition held."),
};
const MemberBlock kIfElseInfoBlock{kIfElseInfoMembers, {}};

const MemberDef kIntToBinMembers[] = {
    Members<IntegerToBinaryInfo>::getter<"varmap", &int_to_bin_varmap, kUnguarded>(
        "Per integer variable name, the binary variables that replace it with their coefficients."),
    Members<IntegerToBinaryInfo>::getter<"offsetmap", &int_to_bin_offsetmap, kUnguarded>(
        "Per integer variable name, the constant added to its binary expansion."),
};
const MemberBlock kIntToBinBlock{kIntToBinMembers, {}};

const MemberDef kBinarySpinMembers[] = {
    Members<PyBinarySpinInfo>::getter<"map", &binary_spin_map, kUnguarded>(
        "Per replaced variable name, the name of the variable that replaces it."),
    Members<PyBinarySpinInfo>::getter<"old_vtype", &binary_spin_old, kUnguarded>(
        "The type of the replaced variables."),
    Members<PyBinarySpinInfo>::getter<"new_vtype", &binary_spin_new, kUnguarded>(
        "The type of the new variables."),
};
const MemberBlock kBinarySpinBlock{kBinarySpinMembers, {}};

// An instance of a record class; false without creating the class object
// when it does not exist yet (then no instance exists either).
template <class C>
const typename C::Value* record_of(PyObject* o) {
  if (!C::cell().ready()) return nullptr;
  if (!is_instance<C>(o)) return nullptr;
  // The pointer is into the live instance's value. `result_from_py` copies the record at once, so
  // the engine keeps no tie to the Python object.
  return &instance_of<C>(o)->value;
}

// A sequence (not a str) whose items are all str, as texts; nothing for
// another object, or a sequence that cannot be read, unless its error must
// pass through (an interrupt raised by its `__iter__`). The items are read
// in place: nothing in the loop runs Python code.
PyResult<std::optional<TextList>> texts_of(PyObject* o) {
  // A str is refused even though it is a sequence. Otherwise "ab" would become the texts ["a",
  // "b"]; instead it is stored as a Python object.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::optional<TextList>();
  // `PySequence_Fast` returns a list or tuple as it is, and otherwise builds a list by iterating.
  // That iteration can run Python code and can fail.
  Ref seq = Ref::steal(PySequence_Fast(o, ""));
  if (!seq) {
    // Any error other than one that must pass through is cleared. The object then falls back to
    // being stored as itself.
    OV_PY_CHECK(clear_unless_passing());
    return std::optional<TextList>();
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  // The items are borrowed from `seq`, which stays alive for the whole loop.
  PyObject** items = PySequence_Fast_ITEMS(seq.get());
  TextList out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A single non-str item rejects the whole sequence. For example, ["a", 1] is stored as a
    // Python object, not as texts.
    if (!PyUnicode_Check(items[i])) return std::optional<TextList>();
    Py_ssize_t size = 0;
    const char* s = PyUnicode_AsUTF8AndSize(items[i], &size);
    // A str with no UTF-8 form, such as one holding a lone surrogate, clears the error and makes
    // the whole sequence fall back to the object itself.
    if (s == nullptr) {
      PyErr_Clear();
      return std::optional<TextList>();
    }
    // The explicit size keeps any embedded NUL characters in the text.
    out.emplace_back(s, static_cast<std::size_t>(size));
  }
  return std::optional<TextList>(std::move(out));
}

}  // namespace

OV_CLASS(MaxBias, kNotSubclassable, "The result of the max-bias analysis.", kMaxBiasBlock);
OV_CLASS(MinConstraintValues, kNotSubclassable,
         "The result of the min-value-for-constraint analysis.",
         kMinValuesBlock);
OV_CLASS(IfElseInfo, kNotSubclassable, "What an if-else pass records: which branch ran.", kIfElseInfoBlock);
OV_CLASS(IntegerToBinaryInfo, kNotSubclassable,
         "What the integer-to-binary pass records to map solutions back.",
         kIntToBinBlock);
OV_CLASS(PyBinarySpinInfo, kNotSubclassable,
         "What the binary-spin pass records to map solutions back.",
         kBinarySpinBlock);

// The `if constexpr` chain ends in a `static_assert`. Any alternative of `AnalysisResult` left
// unhandled therefore stops compilation here instead of reaching Python.
PyResult<Ref> result_to_py(const AnalysisResult& result) {
  return std::visit(
      [](const auto& v) -> PyResult<Ref> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ::ov::IfElseInfo>) {
          return new_object<IfElseInfo>(v);
        } else if constexpr (std::is_same_v<T, ::ov::MaxBias>) {
          return new_object<MaxBias>(v);
        } else if constexpr (std::is_same_v<T, BinarySpinInfo>) {
          return new_object<PyBinarySpinInfo>(v);
        } else if constexpr (std::is_same_v<T, ::ov::MinConstraintValues>) {
          return new_object<MinConstraintValues>(v);
        } else if constexpr (std::is_same_v<T, ModelSpecs>) {
          return new_object<PyModelSpecs>(v);
        } else if constexpr (std::is_same_v<T, TextList>) {
          // The list is copied before conversion, so `result` itself is left untouched.
          return to_py(TextList(v));
        } else if constexpr (std::is_same_v<T, ::ov::IntegerToBinaryInfo>) {
          return new_object<IntegerToBinaryInfo>(v);
        } else {
          static_assert(std::is_same_v<T, ForeignObjectRef>);
          // This gives the caller a reference to the same stored object, not a copy.
          return Ref::borrow(static_cast<const PyObjectResult&>(*v).object());
        }
      },
      result.value());
}

AnalysisResult python_object_result(Ref object) {
  // Copies of the returned `AnalysisResult` copy the `shared_ptr`, not the Python object, so every
  // copy points at one `PyObjectResult`.
  return AnalysisResult(ForeignObjectRef(std::make_shared<const PyObjectResult>(std::move(object))));
}

PyResult<AnalysisResult> result_from_py(Ref object) {
  PyObject* o = object.get();
  // The record classes are tested before the sequence test. Each record found is copied by value
  // out of the instance.
  if (const auto* v = record_of<MaxBias>(o)) return *v;
  if (const auto* v = record_of<PyBinarySpinInfo>(o)) return *v;
  if (const auto* v = record_of<IfElseInfo>(o)) return *v;
  if (const auto* v = record_of<MinConstraintValues>(o)) return *v;
  if (const auto* v = record_of<PyModelSpecs>(o)) return *v;
  if (const auto* v = record_of<IntegerToBinaryInfo>(o)) return *v;
  // Only an exception that must pass through stops the conversion here.
  OV_PY_TRY(std::optional<TextList> texts, texts_of(o));
  if (texts) return AnalysisResult(std::move(*texts));
  // Everything else is kept as the object itself, including a sequence that could not be read.
  return python_object_result(std::move(object));
}

PyObject* python_object_of(const AnalysisResult& result) {
  // The cast assumes the foreign object is a `PyObjectResult`, the type that
  // `python_object_result` creates.
  const ForeignObjectRef* f = result.get_if<ForeignObjectRef>();
  return f ? static_cast<const PyObjectResult&>(**f).object() : nullptr;
}

}  // namespace ov::py
