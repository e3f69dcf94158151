// `PySolution(...)`: a solution from one dict per sample and optional
// per-sample lists. Keys are matched by variable name; the columns are the
// environment's variables (or, without one, the first sample's keys). Every
// non-inverted column must end with one value per sample: a sample that names
// a variable twice, or leaves one out, is refused rather than stored ragged.
#include <string>

#include "python/binding/core_result.h"
#include "python/binding/dict_items.h"
#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/expr/py_environment.h"
#include "python/sol/creation.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

using creation::SampleDict;

// One dict per sample of constraint name to flag.
struct FlagDict {
  std::vector<std::pair<std::string, bool>> entries;
  static PyResult<FlagDict> from_py(PyObject* o) {
    if (!PyDict_Check(o)) return cast_error(o, "PyDict");
    FlagDict d;
    OV_PY_CHECK(for_each_item(o, [&d](PyObject* key, PyObject* value) -> PyStatus {
      OV_PY_TRY(std::string k, FromPy<std::string>::convert(key));
      OV_PY_TRY(bool v, FromPy<bool>::convert(value));
      d.entries.emplace_back(std::move(k), v);
      return None{};
    }));
    return d;
  }
};

// Variable name to one flag per sample.
struct BoundsFlags {
  std::vector<std::pair<std::string, std::vector<bool>>> entries;
  static PyResult<BoundsFlags> from_py(PyObject* o) {
    if (!PyDict_Check(o)) return cast_error(o, "PyDict");
    BoundsFlags d;
    OV_PY_CHECK(for_each_item(o, [&d](PyObject* key, PyObject* value) -> PyStatus {
      OV_PY_TRY(std::string k, FromPy<std::string>::convert(key));
      OV_PY_TRY(std::vector<bool> v, FromPy<std::vector<bool>>::convert(value));
      d.entries.emplace_back(std::move(k), std::move(v));
      return None{};
    }));
    return d;
  }
};

PythonError given_twice(const std::string& name) {
  return PythonError::with_text(value_error, "a sample gives the variable '" + name + "' twice");
}
PythonError left_out(const std::string& name) {
  return PythonError::with_text(value_error, "a sample gives no value for the variable '" + name + "'");
}

// Name to its values, in column order.
using Columns = OrderedMap<std::string, std::vector<double>>;

// The counts, raw energies and objective values, each checked against the
// number of samples `n`; the types are checked first, against the first
// sample's size `m`.
PyStatus take_sample_lists(Solution& s, std::size_t n, std::size_t m,
                           const std::optional<std::vector<VtypeValue>>& vtypes,
                           std::optional<std::vector<std::uint64_t>> counts,
                           std::optional<std::vector<double>> raw_energies,
                           std::optional<std::vector<double>> obj_values) {
  if (vtypes && vtypes->size() != m) return fixed::vtypes_count_mismatch();
  if (counts && counts->size() != n) return fixed::counts_length_mismatch();
  s.counts = counts ? std::move(*counts) : std::vector<std::uint64_t>(n, 1);
  if (raw_energies && raw_energies->size() != n) return fixed::energies_length_mismatch();
  s.raw_energies = std::move(raw_energies);
  if (obj_values && obj_values->size() != n) return fixed::obj_values_length_mismatch();
  s.obj_values = std::move(obj_values);
  return None{};
}

// The columns, empty: the variables of `env`, or without one (null) the
// first sample's keys, each name once.
PyResult<Columns> empty_columns(const SharedEnvironment* env, const SampleDict& first, std::size_t n) {
  Columns columns;
  if (env != nullptr) {
    for (const Variable& v : env->variables()) {
      OV_PY_TRY(std::string name, raise_error(v.name()));
      if (!columns.contains(name)) columns.push_unchecked(std::move(name), {});
    }
  } else {
    for (const auto& [key, value] : first.entries) {
      OV_PY_TRY(std::string name, raise_error(key.name()));
      if (!columns.contains(name)) columns.push_unchecked(std::move(name), {});
    }
  }
  for (auto& column : columns) column.value.reserve(n);
  return columns;
}

// Each sample's values appended to their columns, sample by sample, so that
// a name given twice or left out shows as a column of the wrong length.
PyStatus fill_columns(Columns& columns, const std::vector<SampleDict>& samples, std::size_t m) {
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (samples[k].entries.size() != m) return fixed::samples_different_lengths();
    for (const auto& [key, value] : samples[k].entries) {
      OV_PY_TRY(std::string name, raise_error(key.name()));
      std::vector<double>* list = columns.find(name);
      if (list == nullptr) return to_py_err(Error(ErrorKind::VariableNotExisting, name));
      if (list->size() > k) return given_twice(name);
      if (list->size() < k) return left_out(name);
      list->push_back(value);
    }
  }
  return None{};
}

// The type of each column, in column order: the given types, or else the
// environment's (whose failure is raised only here, where it is needed).
PyResult<std::vector<Vtype>> column_types(const Columns& columns, const std::optional<std::vector<VtypeValue>>& vtypes,
                                          PyResult<SharedEnvironment>& environment) {
  std::vector<Vtype> types;
  types.reserve(columns.size());
  if (vtypes) {
    // Every column needs its type: more columns than types cannot be typed.
    if (vtypes->size() < columns.size()) return fixed::vtypes_count_mismatch();
    for (std::size_t k = 0; k < columns.size(); ++k) types.push_back((*vtypes)[k].vtype);
  } else {
    if (!environment.ok()) return std::move(environment).error();
    for (const auto& column : columns) {
      OV_PY_TRY(Vtype t, raise_error(environment.value().vtype_of(column.key)));
      types.push_back(t);
    }
  }
  return types;
}

// Every column but the inverted binaries' into the solution, each with one
// value per sample.
PyStatus add_columns(Solution& s, Columns& columns, const std::vector<Vtype>& types, std::size_t n,
                     std::optional<double> tol) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    auto& column = columns.at_index(k);
    if (types[k] == Vtype::InvertedBinary) continue;
    if (column.value.size() != n) return left_out(column.key);
    OV_PY_CHECK(raise_error(s.add_var(column.key, column.value, types[k], tol)));
  }
  return None{};
}

// One flag list per constraint name, in first-appearance order, each with
// one flag per sample.
PyStatus take_constraint_flags(Solution& s, std::vector<FlagDict>& constraints, std::size_t n) {
  if (constraints.size() != n) return fixed::constraints_length_mismatch();
  for (std::size_t k = 0; k < n; ++k) {
    for (auto& [name, flag] : constraints[k].entries) {
      FlagList* found = s.constraints.find(name);
      if (found == nullptr) found = &s.constraints.at_index(s.constraints.push_unchecked(name, {})).value;
      FlagList& flags = *found;
      // A constraint missing from an earlier sample leaves its list short.
      if (flags.size() != k) return fixed::constraints_length_mismatch();
      flags.push_back(flag);
    }
  }
  for (const auto& entry : s.constraints) {
    if (entry.value.size() != n) return fixed::constraints_length_mismatch();
  }
  return None{};
}

// The per-variable bound flags, each list one flag per sample.
PyStatus take_bound_flags(Solution& s, BoundsFlags& variables_bounds, std::size_t n) {
  FlagMap bounds;
  for (std::size_t k = 0; k < variables_bounds.entries.size(); ++k) {
    auto& [name, flags] = variables_bounds.entries[k];
    if (flags.size() != n) return fixed::variables_bounds_length_mismatch(k);
    bounds.insert(std::move(name), std::move(flags));
  }
  s.variable_bounds = std::move(bounds);
  return None{};
}

PyResult<Ref> solution_new(PyTypeObject* cls, std::vector<SampleDict> samples,
                           std::optional<std::vector<std::uint64_t>> counts,
                           std::optional<std::vector<double>> raw_energies,
                           std::optional<std::vector<double>> obj_values, std::optional<std::vector<bool>> feasible,
                           std::optional<std::vector<FlagDict>> constraints,
                           std::optional<BoundsFlags> variables_bounds, std::optional<TimingArg> timing,
                           std::optional<SenseArg> sense, std::optional<SharedEnvironment> env,
                           std::optional<std::vector<VtypeValue>> vtypes, std::optional<double> tol) {
  Solution s(sense ? sense->sense : Sense::Min);
  if (timing) s.timing = timing->timing;
  const std::size_t n = samples.size();
  if (n > 0) {
    const std::size_t m = samples[0].entries.size();
    OV_PY_CHECK(take_sample_lists(s, n, m, vtypes, std::move(counts), std::move(raw_energies), std::move(obj_values)));
    PyResult<SharedEnvironment> environment = env ? PyResult<SharedEnvironment>(std::move(*env)) : active_environment();
    OV_PY_TRY(Columns columns, empty_columns(environment.ok() ? &environment.value() : nullptr, samples[0], n));
    OV_PY_CHECK(fill_columns(columns, samples, m));
    OV_PY_TRY(std::vector<Vtype> types, column_types(columns, vtypes, environment));
    OV_PY_CHECK(add_columns(s, columns, types, n, tol));
    s.feasible = std::move(feasible);
    if (constraints) OV_PY_CHECK(take_constraint_flags(s, *constraints, n));
    if (variables_bounds) OV_PY_CHECK(take_bound_flags(s, *variables_bounds, n));
    OV_PY_CHECK(raise_error(s.aggregate()));
  }
  return new_object_of_type<PySolution>(cls, Shared<Solution>::make(std::move(s)));
}

constexpr const char* kSolutionNewDoc =
    "Every argument but `samples` may be None. Equal samples are merged into the first of them:\n"
    "their counts are added, and the first one's raw energy, objective value, feasibility and\n"
    "flags are kept.\n\n"
    "Parameters\n----------\nsamples : list of dict\n"
    "    One dict per sample from variable names (or variables) to values.\ncounts : list of int\n"
    "    How often each sample was seen; 1 each by default.\nraw_energies, obj_values : list of float\n"
    "    The solver's energies and the objective values, one per sample.\nfeasible : list of bool\n"
    "    Whether each sample satisfies every constraint.\nconstraints : list of dict\n"
    "    Per sample, whether each named constraint holds.\nvariables_bounds : dict\n"
    "    Per variable name, whether each sample keeps the variable within its bounds.\ntiming : PyTiming\n"
    "    The solve's timing.\nsense : PySense\n    The optimisation sense; minimise by default.\n"
    "env : PyEnvironment\n    The environment of the variables; by default the active one.\n"
    "vtypes : list of PyVtype\n    The variables' types, checked against the values.\ntol : float\n"
    "    How far a value may lie from a value its type allows; 1e-6 by default.\n\n"
    "Raises\n------\nValueError\n    If the samples or the per-sample lists differ in length.\n"
    "PyVariableNotExistingError\n    If a sample names a variable the environment does not have.\n"
    "PySampleIncompatibleVtypeError\n    If a value does not fit its variable's type.";

using M = Members<PySolution>;
const MemberDef kMembers[] = {
    M::constructor<"PySolution(samples, counts, raw_energies, obj_values, feasible, constraints, "
                   "variables_bounds, timing, sense, env, vtypes, tol)",
                   &solution_new>(kSolutionNewDoc),
};

}  // namespace

const MemberBlock kSolutionNewBlock{kMembers, {}};

}  // namespace ov::py
