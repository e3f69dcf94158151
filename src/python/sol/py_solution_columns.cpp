// Column editing of `PySolution`. Each column change holds the write lock for
// that change only; names of variable keys are read before it is taken. A
// column must have one value per sample, as the other columns give their
// number or, without them, the counts (which removing every column leaves):
// a list of another length is refused.
#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/model/py_model_specs.h"
#include "python/sol/creation.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

using SolutionMut = SelfMut<PySolution>;
using creation::VarKey;

PythonError data_length_mismatch() {
  return PythonError::with_static(value_error, "data length does not match number of samples.");
}

// The number of samples as the other columns give it, else as the counts do.
std::size_t samples_besides(const Solution& s, std::string_view name) {
  for (const auto& column : s.samples) {
    if (column.key != name) return column.value.size();
  }
  return s.counts.size();
}

PyStatus add_one(const SolutionMut& self, const VarKey& var, const std::vector<double>& data,
                 std::optional<Vtype> vtype) {
  OV_PY_TRY(std::string name, raise_error(var.name()));
  Vtype type = vtype.value_or(Vtype::Binary);
  if (const auto* v = std::get_if<Variable>(&var.key)) {
    OV_PY_TRY(Vtype t, raise_error(v->vtype()));
    type = t;
  }
  if (type == Vtype::InvertedBinary) return None{};
  auto g = self->write();
  if (samples_besides(*g, name) != data.size()) return data_length_mismatch();
  return raise_error(g->add_var(std::move(name), data, type));
}

std::optional<Vtype> vtype_of(const std::optional<VtypeValue>& v) {
  if (!v) return std::nullopt;
  return v->vtype;
}

PyStatus col_add_var(const SolutionMut& self, VarKey var, std::vector<double> data, std::optional<VtypeValue> vtype) {
  return add_one(self, var, data, vtype_of(vtype));
}

PyStatus col_add_vars(const SolutionMut& self, std::vector<VarKey> vars, std::vector<std::vector<double>> data,
                      std::optional<std::vector<VtypeValue>> vtypes) {
  std::size_t count = std::min(vars.size(), data.size());
  if (vtypes) count = std::min(count, vtypes->size());
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<Vtype> t;
    if (vtypes) t = (*vtypes)[k].vtype;
    OV_PY_CHECK(add_one(self, vars[k], data[k], t));
  }
  return None{};
}

PyStatus remove_one(const SolutionMut& self, const VarKey& var) {
  OV_PY_TRY(std::string name, raise_error(var.name()));
  std::optional<SampleColumn> removed;
  {
    auto g = self->write();
    removed = g->remove_var(name);
  }
  return None{};
}

PyStatus col_remove_var(const SolutionMut& self, VarKey var) { return remove_one(self, var); }

// The names up to the first that cannot be read are removed, in one pass;
// then that failure is raised.
PyStatus col_remove_vars(const SolutionMut& self, std::vector<VarKey> vars) {
  std::vector<std::string> names;
  names.reserve(vars.size());
  std::optional<PythonError> failed;
  for (const VarKey& v : vars) {
    PyResult<std::string> name = raise_error(v.name());
    if (!name.ok()) {
      failed.emplace(std::move(name).error());
      break;
    }
    names.push_back(std::move(name).value());
  }
  {
    auto g = self->write();
    (void)g->remove_vars(names);
  }
  if (failed) return std::move(*failed);
  return None{};
}

using M = Members<PySolution>;
const MemberDef kMembers[] = {
    M::method<"add_var($self, var, data, vtype)", &col_add_var>(
        "Add a column: the values `data` of the variable `var` (a name or variable), one per sample.\n\n"
        "A list of another length raises `ValueError`; the samples are counted by the other\n"
        "columns, or by the counts when there is no other column. The columns `from_arrays` or\n"
        "`from_counts` read share one block of memory when together they take 2 MiB or more: a\n"
        "column replaced here keeps its block until the last column read with it goes."),
    M::method<"add_vars($self, vars, data, vtypes)", &col_add_vars>(
        "Add several columns, one list of values per variable."),
    M::method<"remove_var($self, var)", &col_remove_var>(
        "Remove the column of the variable `var`.\n\n"
        "The columns `from_arrays` or `from_counts` read share one block of memory when together\n"
        "they take 2 MiB or more: a removed column keeps its block until the last column read\n"
        "with it goes."),
    M::method<"remove_vars($self, vars)", &col_remove_vars>("Remove the columns of the variables `vars`."),
};

}  // namespace

const MemberBlock kSolutionColumnsBlock{kMembers, {}};

}  // namespace ov::py
