// The shared front and tail of the solution constructors.
#include "python/sol/creation.h"

#include "python/binding/core_result.h"
#include "python/binding/dict_items.h"
#include "python/binding/exceptions.h"
#include "python/binding/fixed_errors.h"
#include "python/expr/py_environment.h"
#include "python/expr/py_variable.h"

namespace ov::py::creation {

// A `str` is tested first, so it is always a name and never a `Variable`. A failed variable
// extraction that passes through is returned unchanged; any other failure becomes the `TypeError`
// text.
PyResult<VarKey> VarKey::from_py(PyObject* o) {
  if (PyUnicode_Check(o)) {
    OV_PY_TRY(std::string name, FromPy<std::string>::convert(o));
    return VarKey{std::move(name)};
  }
  auto v = extract_variable(o);
  if (v.ok()) return VarKey{std::move(v).value()};
  if (v.error().passes_through()) return std::move(v).error();
  return PythonError::with_static(type_error, "keys have to be 'str' or 'Variable'");
}

// Only a `Variable` key can fail here, through its `name()`.
Result<std::string> VarKey::name() const {
  if (const auto* s = std::get_if<std::string>(&key)) return *s;
  return std::get<Variable>(key).name();
}

// Keys are kept as given, so a `str` and a `Variable` of the same name stay two entries here. A
// value that does not convert to `double` ends the walk with its error.
PyResult<SampleDict> SampleDict::from_py(PyObject* o) {
  if (!PyDict_Check(o)) return cast_error(o, "PyDict");
  SampleDict d;
  d.entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
  OV_PY_CHECK(for_each_item(o, [&d](PyObject* key, PyObject* value) -> PyStatus {
    OV_PY_TRY(VarKey k, VarKey::from_py(key));
    OV_PY_TRY(double v, FromPy<double>::convert(value));
    d.entries.emplace_back(std::move(k), v);
    return None{};
  }));
  return d;
}

// The `env` clash is reported first when both clashes occur.
PyStatus check_exclusive(bool env, bool model, bool sense) {
  if (env && model) return PythonError::with_static(value_error, "either `env` or `model` has to be `None`");
  if (sense && model) return PythonError::with_static(value_error, "either `sense` or `model` has to be `None`");
  return None{};
}

PyResult<SharedEnvironment> resolve_environment(std::optional<SharedEnvironment> env,
                                                const std::optional<ModelHandles>& model) {
  if (model) return model->model.read()->environment();
  return given_or_active(std::move(env));
}

// E.g. no `sense` with a model gives the model's sense, and neither gives `Min`.
Sense resolve_sense(const std::optional<SenseArg>& sense, const std::optional<ModelHandles>& model) {
  if (sense) return sense->sense;
  if (model) return model->model.read()->sense();
  return Sense::Min;
}

Solution start(const std::optional<SenseArg>& sense, const std::optional<ModelHandles>& model,
               const std::optional<TimingArg>& timing) {
  Solution s(resolve_sense(sense, model));
  if (timing) s.timing = timing->timing;
  return s;
}

// Aggregation comes before evaluation, so merged samples are evaluated once. An aggregation
// failure is returned before any evaluation.
Result<Solution> finish_core(Solution s, const std::optional<ModelHandles>& model, bool evaluate,
                             bool aggregate) {
  if (aggregate) OV_CHECK(s.aggregate());
  if (evaluate && model) return model->model.read()->evaluate(std::move(s));
  return s;
}

PythonError raise_unexpected(Error e) {
  if (e.kind() == ErrorKind::VariableNotExisting) {
    return to_py_err(Error(ErrorKind::SampleUnexpectedVariable, e.payload()));
  }
  return to_py_err(std::move(e));
}

PyResult<Ref> wrap(Result<Solution> r) {
  if (!r.ok()) return raise_unexpected(std::move(r).error());
  return new_solution_object(std::move(r).value());
}

// `None` always passes; a list passes only when its length equals `n`.
PyStatus check_counts_length(const std::optional<std::vector<std::uint64_t>>& counts, std::size_t n) {
  if (counts && counts->size() != n) return fixed::counts_length_mismatch();
  return None{};
}

PyStatus check_energies_length(const std::optional<std::vector<double>>& energies, std::size_t n) {
  if (energies && energies->size() != n) return fixed::energies_length_mismatch();
  return None{};
}

}  // namespace ov::py::creation
