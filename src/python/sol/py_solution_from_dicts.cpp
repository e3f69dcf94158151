// `PySolution.from_dict` and `from_dicts`: one sample per dict, keys matched
// by variable name against the target environment, values converted to the
// column's type within the tolerance. The columns are the environment's
// variables named by the first dict, in creation order.
#include <string>
#include <unordered_set>

#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/sol/creation.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

using creation::SampleDict;

// Built only when a sample names one variable twice; `build` raises it as a ValueError rather than
// a core error.
PythonError given_twice(const std::string& name) {
  return PythonError::with_text(value_error, "a sample gives the variable '" + name + "' twice");
}

// Columns and values of `dicts` (non-empty) into `s`; a core error, or a
// refusal in `refused`.
Result<Unit> fill(Solution& s, const SharedEnvironment& env, const std::vector<SampleDict>& dicts,
                  std::optional<double> tol, std::optional<PythonError>& refused) {
  // Only the variables named by the first dict get columns. A failing key name leaves through
  // OV_TRY as a core error, before any column exists.
  std::unordered_set<std::string> names;
  for (const auto& [key, value] : dicts[0].entries) {
    OV_TRY(std::string name, key.name());
    names.insert(std::move(name));
  }
  // Walking the environment rather than the dict puts the columns in creation order, whatever the
  // key order. A first-dict name that the environment lacks gets no column here; the lookup below
  // reports it as SampleUnexpectedVariable.
  for (const Variable& v : env.variables()) {
    OV_TRY(std::string name, v.name());
    if (!names.contains(name)) continue;
    OV_TRY(Vtype t, v.vtype());
    switch (t) {
      case Vtype::Binary: s.add_empty_binary_column(std::move(name)); break;
      case Vtype::Spin: s.add_empty_spin_column(std::move(name)); break;
      case Vtype::Integer: s.add_empty_integer_column(std::move(name)); break;
      case Vtype::Real: s.add_empty_real_column(std::move(name)); break;
      // An inverted binary named by the first dict stops the fill with a core error, so columns
      // already added stay in `s` but are never returned.
      case Vtype::InvertedBinary:
        return Error(ErrorKind::SampleUnexpectedVariable,
                     "cannot set values for inverted binary variables directly. Value is determined based on "
                     "it's counterpart '" + name + "'");
    }
  }
  // Every dict must hold as many entries as the first. For example, if the first has 3 and a later
  // one has 2, the result is SampleIncorrectLength "expected 3, is 2".
  const std::size_t first = dicts[0].entries.size();
  for (std::size_t k = 0; k < dicts.size(); ++k) {
    const std::size_t size = dicts[k].entries.size();
    if (size != first) {
      return Error(ErrorKind::SampleIncorrectLength,
                   "expected " + std::to_string(first) + ", is " + std::to_string(size));
    }
    // Keys are matched by name, so a name and a variable of that name land in the same column.
    for (const auto& [key, value] : dicts[k].entries) {
      OV_TRY(std::string name, key.name());
      SampleColumn* column = s.samples.find(name);
      if (column == nullptr) return Error(ErrorKind::SampleUnexpectedVariable, name);
      // Before sample k is read, each column holds k values. A name repeated within sample k finds
      // its column already at k+1, so the refusal is set. The return is still ok, which tells
      // `build` to raise the refusal.
      if (column->size() != k) {
        refused = given_twice(name);
        return ok_status();
      }
      // The value is pushed within `tol`; a value that fits no value of the column's type ends the
      // fill with that core error.
      OV_CHECK(column->push_tolerant(value, tol));
    }
  }
  return ok_status();
}

// This path is shared by `from_dict` and `from_dicts`.
PyResult<Ref> build(std::vector<SampleDict> dicts, std::optional<SharedEnvironment> env,
                    std::optional<ModelHandles> model, std::optional<TimingArg> timing,
                    std::optional<std::vector<std::uint64_t>> counts, std::optional<SenseArg> sense,
                    std::optional<std::vector<double>> energies, std::optional<double> tol) {
  OV_PY_CHECK(creation::check_exclusive(env.has_value(), model.has_value(), sense.has_value()));
  OV_PY_TRY(SharedEnvironment environment, creation::resolve_environment(std::move(env), model));
  Solution s = creation::start(sense, model, timing);
  // With no dicts, the empty solution is returned before `counts` and `energies` are checked and
  // before `finish_core`, so a non-empty list passes unnoticed.
  if (dicts.empty()) return new_solution_object(std::move(s));
  OV_PY_CHECK(creation::check_counts_length(counts, dicts.size()));
  OV_PY_CHECK(creation::check_energies_length(energies, dicts.size()));
  // Without `counts`, each sample gets a count of 1: for 4 dicts this is {1, 1, 1, 1}.
  s.counts = counts ? std::move(*counts) : std::vector<std::uint64_t>(dicts.size(), 1);
  s.raw_energies = std::move(energies);
  std::optional<PythonError> refused;
  // A core error is checked first. `fill` returns ok whenever it sets `refused`, so the refusal is
  // only seen afterwards.
  Result<Unit> filled = fill(s, environment, dicts, tol, refused);
  if (!filled.ok()) return creation::raise_unexpected(std::move(filled).error());
  if (refused) return std::move(*refused);
  return creation::wrap(creation::finish_core(std::move(s), model, true));
}

// The single count and energy are wrapped as one-element lists, so the length checks in `build`
// always pass for the single dict.
PyResult<Ref> from_dict(SampleDict data, std::optional<SharedEnvironment> env, std::optional<ModelHandles> model,
                        std::optional<TimingArg> timing, std::optional<std::uint64_t> counts,
                        std::optional<SenseArg> sense, std::optional<double> energy, std::optional<double> tol) {
  std::vector<SampleDict> dicts;
  dicts.push_back(std::move(data));
  std::optional<std::vector<std::uint64_t>> c;
  if (counts) c.emplace(1, *counts);
  std::optional<std::vector<double>> e;
  if (energy) e.emplace(1, *energy);
  return build(std::move(dicts), std::move(env), std::move(model), std::move(timing), std::move(c), sense,
               std::move(e), tol);
}

PyResult<Ref> from_dicts(std::vector<SampleDict> data, std::optional<SharedEnvironment> env,
                         std::optional<ModelHandles> model, std::optional<TimingArg> timing,
                         std::optional<std::vector<std::uint64_t>> counts, std::optional<SenseArg> sense,
                         std::optional<std::vector<double>> energies, std::optional<double> tol) {
  return build(std::move(data), std::move(env), std::move(model), std::move(timing), std::move(counts), sense,
               std::move(energies), tol);
}

constexpr const char* kFromDictDoc =
    "A solution of one sample, from a dict of variable names (or variables) to values.\n\n"
    "Parameters\n----------\ndata : dict\n    The sample.\nenv : PyEnvironment or None\n"
    "    The environment of the variables; None takes the model's, or the active one.\n"
    "model : PyModel or None\n"
    "    A model that gives the environment and the sense, and against which the sample is\n"
    "    evaluated (objective values, feasibility, constraint flags).\n"
    "timing : PyTiming or None\n    The solve's timing.\ncounts : int or None\n"
    "    How often the sample was seen; 1 by default.\nsense : PySense or None\n"
    "    The optimisation sense; the model's when a model is given, else minimise.\n"
    "energy : float or None\n    The solver's energy of the sample.\ntol : float or None\n"
    "    How far a value may lie from a value its type allows; 1e-6 by default.\n\n"
    "Returns\n-------\nPySolution\n\n"
    "Raises\n------\nValueError\n    If both `env` and `model`, or both `model` and `sense`, are given.\n"
    "PyNoActiveEnvironmentFoundError\n"
    "    If neither `env` nor `model` is given and no environment is active.\n"
    "PySampleIncompatibleVtypeError\n    If a value does not fit its variable's type.";
constexpr const char* kFromDictsDoc =
    "A solution from a sequence of samples, each a dict of variable names (or variables) to values.\n\n"
    "The other parameters are those of `from_dict`, with one count and one energy per sample.\n"
    "Equal samples are merged into the first of them: their counts are added and the first one's\n"
    "raw energy is kept. With a model, the merged samples are then evaluated against it.";

using M = Members<PySolution>;
// Both functions are registered as static methods of PySolution under the signatures given here.
const MemberDef kMembers[] = {
    M::static_method<"from_dict(data, env, model, timing, counts, sense, energy, tol)", &from_dict>(
        kFromDictDoc),
    M::static_method<"from_dicts(data, env, model, timing, counts, sense, energies, tol)", &from_dicts>(
        kFromDictsDoc),
};

}  // namespace

// This exported block carries the two members and no other entries.
const MemberBlock kSolutionFromDictsBlock{kMembers, {}};

}  // namespace ov::py
