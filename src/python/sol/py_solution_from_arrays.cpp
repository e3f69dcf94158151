// `PySolution.from_arrays`: a two-dimensional float64 array, one row per
// sample, its columns paired with a list of names (or the environment's
// variables in creation order). The array is read in place by logical index,
// whatever its strides. A call that would leave a column with another number
// of values than the array has rows is refused.
#include <optional>
#include <string>
#include <vector>

#include "core/solution/float_table.h"
#include "python/binding/members.h"
#include "python/binding/numpy_array.h"
#include "python/sol/creation.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

using creation::VarKey;

// The value array argument: checked and held for the call, opened in the body.
struct ArrayArg {
  numpy::ArrayArg array;
  static PyResult<ArrayArg> from_py(PyObject* o) {
    OV_PY_TRY(numpy::ArrayArg a, numpy::ArrayArg::check(o, numpy::Dtype::Float64, 2));
    return ArrayArg{std::move(a)};
  }
};

PythonError refusal(std::string text) { return PythonError::with_text(value_error, std::move(text)); }

PyResult<Ref> from_arrays(ArrayArg data, std::optional<std::vector<VarKey>> variables,
                          std::optional<SharedEnvironment> env, std::optional<ModelHandles> model,
                          std::optional<TimingArg> timing, std::optional<std::vector<std::uint64_t>> counts,
                          std::optional<SenseArg> sense, std::optional<std::vector<double>> energies,
                          std::optional<double> tol) {
  OV_PY_CHECK(creation::check_exclusive(env.has_value(), model.has_value(), sense.has_value()));
  OV_PY_TRY(SharedEnvironment environment, creation::resolve_environment(std::move(env), model));
  Solution s = creation::start(sense, model, timing);
  // No Python code runs from here until the last element is read.
  OV_PY_TRY(const numpy::ArrayView a, data.array.open());
  const std::size_t n = a.rows();
  const std::size_t m = a.cols();
  OV_PY_CHECK(creation::check_counts_length(counts, n));
  OV_PY_CHECK(creation::check_energies_length(energies, n));
  s.counts = counts ? std::move(*counts) : std::vector<std::uint64_t>(n, 1);
  s.raw_energies = std::move(energies);

  // The name list.
  std::vector<std::string> names;
  if (variables) {
    names.reserve(variables->size());
    for (const VarKey& key : *variables) {
      auto name = key.name();
      if (!name.ok()) return creation::raise_unexpected(std::move(name).error());
      names.push_back(std::move(name).value());
    }
  } else {
    for (const Variable& v : environment.variables()) {
      auto name = v.name();
      if (!name.ok()) return creation::raise_unexpected(std::move(name).error());
      names.push_back(std::move(name).value());
    }
  }
  // One empty column per non-inverted variable, in creation order.
  for (const Variable& v : environment.variables()) {
    auto name = v.name();
    auto t = v.vtype();
    if (!name.ok()) return creation::raise_unexpected(std::move(name).error());
    if (!t.ok()) return creation::raise_unexpected(std::move(t).error());
    switch (t.value()) {
      case Vtype::Binary: s.add_empty_binary_column(std::move(name).value()); break;
      case Vtype::Spin: s.add_empty_spin_column(std::move(name).value()); break;
      case Vtype::Integer: s.add_empty_integer_column(std::move(name).value()); break;
      case Vtype::Real: s.add_empty_real_column(std::move(name).value()); break;
      case Vtype::InvertedBinary: break;
    }
  }
  if (variables && names.size() > m) {
    return refusal("`variables` has " + std::to_string(names.size()) + " entries, but the array has only " +
                   std::to_string(m) + " columns");
  }
  // The pairing: the j-th name takes array column j. Each name is looked up
  // once in the columns' index and marks its column, so the checks cost one
  // pass whatever the width; the first name in order that is unknown or
  // repeated is the one reported, then the first column left without data.
  const std::size_t paired = std::min(m, names.size());
  std::vector<SampleColumn*> targets(paired, nullptr);
  std::vector<bool> fed(s.samples.size(), false);
  for (std::size_t j = 0; j < paired; ++j) {
    const std::optional<std::size_t> at = s.samples.index_of(names[j]);
    if (!at) return creation::raise_unexpected(Error(ErrorKind::SampleUnexpectedVariable, names[j]));
    if (fed[*at]) return refusal("`variables` names the variable '" + names[j] + "' twice");
    fed[*at] = true;
    targets[j] = &s.samples.at_index(*at).value;
  }
  for (std::size_t c = 0; c < fed.size(); ++c) {
    if (!fed[c]) return refusal("no array column is given for the variable '" + s.samples.at_index(c).key + "'");
  }
  const FloatTable table{a.data, n, m, a.strides[0], a.strides[1]};
  auto packed = read_table_columns(table, targets, tol);
  if (!packed.ok()) return creation::raise_unexpected(std::move(packed).error());
  // Rows packed on the way are told apart (or grouped) without reading the
  // columns again.
  Status folded = packed.value() ? s.aggregate(*packed.value()) : s.aggregate();
  if (!folded.ok()) return creation::raise_unexpected(std::move(folded).error());
  return creation::wrap(creation::finish_core(std::move(s), model, false, false));
}

constexpr const char* kFromArraysDoc =
    "A solution from a two-dimensional float64 array, one row per sample and one column per variable.\n\n"
    "Equal rows are merged into the first of them: their counts are added and the first one's\n"
    "raw energy is kept. The samples are not evaluated, even when `model` is given: call\n"
    "`model.evaluate(solution)` for objective values, feasibility and constraint flags.\n\n"
    "Parameters\n----------\ndata : numpy.ndarray\n    The values, of dtype float64 and two dimensions.\n"
    "variables : sequence of str or PyVariable, or None\n"
    "    The variable of each column; by default the environment's variables in creation order,\n"
    "    which for a model read by `PyLpTranslator.to_ov` or `PyMpsTranslator.to_ov` is the order\n"
    "    of their names (x10 before x2).\n"
    "env : PyEnvironment or None\n"
    "    The environment of the variables; None takes the model's, or the active one.\n"
    "model : PyModel or None\n"
    "    A model that gives the environment and the sense; the samples are not evaluated.\n"
    "timing : PyTiming or None\n    The solve's timing.\ncounts : sequence of int or None\n"
    "    How often each sample was seen; 1 each by default.\nsense : PySense or None\n"
    "    The optimisation sense; the model's when a model is given, else minimise.\n"
    "energies : sequence of float or None\n    The solver's energy of each sample.\ntol : float or None\n"
    "    How far a value may lie from a value its type allows; 1e-6 by default.\n\n"
    "Returns\n-------\nPySolution\n\n"
    "Raises\n------\nValueError\n    If both `env` and `model`, or both `model` and `sense`, are given, or if\n"
    "    `counts` or `energies` does not hold one entry per row (none for an array without rows).\n"
    "PyNoActiveEnvironmentFoundError\n"
    "    If neither `env` nor `model` is given and no environment is active.";

using M = Members<PySolution>;
const MemberDef kMembers[] = {
    M::static_method<"from_arrays(data, variables, env, model, timing, counts, sense, energies, tol)",
                     &from_arrays>(kFromArraysDoc),
};

}  // namespace

const MemberBlock kSolutionFromArraysBlock{kMembers, {}};

}  // namespace ov::py
