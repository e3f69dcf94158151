// Evaluation of a model on every sample of a solution: objective values,
// constraint flags, bound flags per column and feasibility. The environment
// is read once, under one read lock, into two plans: which column fills each
// variable's slot of the value vector, and the bounds each column is tested
// against. A missing column is the same failure at every sample, so the
// plans' errors are returned at the first sample, in the order the
// per-sample steps would meet them (filling, then bounds); without samples
// no column is looked up beyond the coverage check. No partial result is
// ever returned.
#include "core/model/model.h"

namespace ov {
namespace {

struct FillSlot {
  VarId id;
  const double* column;
  bool inverted;  // the slot holds 1 minus the partner's value
};

struct BoundCheck {
  const double* column;
  Bounds bounds;
};

bool within(const Bounds& b, double y) {
  return (b.lower.is_unbounded() || y >= b.lower.number()) && (b.upper.is_unbounded() || y <= b.upper.number());
}

}  // namespace

Result<Solution> Model::evaluate(const Solution& solution) const {
  {
    // A variable removed while the objective or a constraint still holds it
    // (through a shared environment) has no value in any sample.
    auto env = environment_.read();
    OV_CHECK(objective_.check_variables_exist_in(*env));
    for (const auto& e : constraints_) OV_CHECK(e.value.lhs().check_variables_exist_in(*env));
  }
  const std::vector<VarId> used = variable_ids();

  const std::size_t n = solution.num_samples();
  const std::size_t num_columns = solution.samples.size();
  std::vector<double> values;
  std::vector<FillSlot> fills;
  std::vector<BoundCheck> checks;
  std::optional<Error> plan_error;
  {
    auto env = environment_.read();
    for (VarId id : used) {
      const std::string& name = env->record(id).name;
      if (!solution.samples.contains(name)) {
        return Error(ErrorKind::Evaluation, "variable '" + name + "' is not contained in sample");
      }
    }
    values.assign(static_cast<std::size_t>(env->next_id()), 0.0);
    fills.reserve(env->size());
    for (const auto& [id, rec] : env->variables()) {
      const std::string* source = &rec.name;
      const bool inverted = rec.vtype == Vtype::InvertedBinary;
      if (inverted) {
        if (!rec.inverse) fail_missing_value();
        // A removed partner leaves its link behind; no sample can value it.
        const VariableRecord* partner = env->find(*rec.inverse);
        if (partner == nullptr) {
          plan_error = Error(ErrorKind::VariableNotExisting, std::to_string(*rec.inverse));
          break;
        }
        source = &partner->name;
      }
      const SampleColumn* column = solution.samples.find(*source);
      if (column == nullptr) {
        plan_error = Error(ErrorKind::VariableNotExisting, *source);
        break;
      }
      fills.push_back({id, column->values().data(), inverted});
    }
    if (!plan_error) {
      checks.reserve(num_columns);
      for (const auto& col : solution.samples) {
        std::optional<VarId> id = env->find_id(col.key);
        if (!id) {
          plan_error = Error(ErrorKind::VariableNotExisting, col.key);
          break;
        }
        checks.push_back({col.value.values().data(), env->record(*id).bounds});
      }
    }
  }
  if (n > 0 && plan_error) return *std::move(plan_error);
  for (const auto& col : solution.samples) {
    if (col.value.size() < n) fail_index(col.value.size(), col.value.size());
  }

  std::vector<double> objective_values(n);
  FlagList feasible(n);
  std::vector<FlagList> constraint_flags(constraints_.size(), FlagList(n));
  std::vector<FlagList> bound_flags(num_columns, FlagList(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (const FillSlot& f : fills) values[f.id] = f.inverted ? 1.0 - f.column[i] : f.column[i];
    objective_values[i] = objective_.evaluate_values(values).expect();
    bool all = true;
    for (std::size_t k = 0; k < constraints_.size(); ++k) {
      const Constraint& c = constraints_.at_index(k).value;
      const bool holds = c.holds(c.lhs().evaluate_values(values).expect());
      constraint_flags[k][i] = holds;
      all = all && holds;
    }
    for (std::size_t k = 0; k < checks.size(); ++k) {
      const bool in = within(checks[k].bounds, checks[k].column[i]);
      bound_flags[k][i] = in;
      all = all && in;
    }
    feasible[i] = all;
  }

  Solution out(solution.sense);
  out.samples = solution.samples;
  out.counts = solution.counts;
  out.raw_energies = solution.raw_energies;
  out.timing = solution.timing;
  out.obj_values = std::move(objective_values);
  out.feasible = std::move(feasible);
  out.constraints.reserve(constraints_.size());
  for (std::size_t k = 0; k < constraints_.size(); ++k) {
    out.constraints.push_unchecked(constraints_.at_index(k).key, std::move(constraint_flags[k]));
  }
  out.variable_bounds.reserve(num_columns);
  for (std::size_t k = 0; k < num_columns; ++k) {
    out.variable_bounds.push_unchecked(solution.samples.at_index(k).key, std::move(bound_flags[k]));
  }
  return out;
}

}  // namespace ov
