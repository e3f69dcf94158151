// Evaluation of a model on every sample of a solution: objective values,
// constraint flags, bound flags per column and feasibility. The environment
// is read once, under one read lock, into two plans: which column fills each
// variable's slot of the value vector, and the bounds each column is tested
// against. A missing column is the same failure at every sample, so the
// plans' errors are returned at the first sample, in the order the
// per-sample steps would meet them (filling, then bounds); without samples
// no column is looked up beyond the coverage check. No partial result is
// ever returned.
//
// Samples are evaluated in blocks of `kLanes`: each variable's values for
// the samples of a block lie side by side (in its column, or copied), and
// every term is read once per block and applied to each lane. Each lane performs the
// operations of `Expression::evaluate_values` in its order, so its result is
// that function's to the bit; the lanes only make independent chains of
// additions that the processor can overlap.
#include "core/model/model.h"

#include <algorithm>

namespace ov {
namespace {

constexpr std::size_t kLanes = 16;

// Where the kLanes values of each variable of a block lie, by id: in the
// sample column itself, or in a scratch block.
using LaneTable = std::vector<const double*>;

// The lane values of variable `id`; an id beyond the table is the index
// failure of the one-sample evaluation.
inline const double* lanes_of(const LaneTable& lanes, std::size_t num_slots, VarId id) {
  if (id >= num_slots) [[unlikely]] fail_index(num_slots, id);
  return lanes[id];
}

// `Expression::evaluate_values` on every lane of a block, into `out`.
void evaluate_lanes(const Expression& e, const LaneTable& block, std::size_t num_slots,
                    std::vector<VarId>& ids, double (&out)[kLanes]) {
  double acc[kLanes];
  for (std::size_t s = 0; s < kLanes; ++s) acc[s] = e.offset();
  for (const auto& t : e.linear().biases()) {
    const double* v = lanes_of(block, num_slots, t.idx);
    const double b = t.bias;
    for (std::size_t s = 0; s < kLanes; ++s) acc[s] = acc[s] + b * v[s];
  }
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) {
      if (row.neighborhood.terms.empty()) continue;
      const double* xr = lanes_of(block, num_slots, row.idx);
      for (const auto& col : row.neighborhood.terms) {
        const double* xc = lanes_of(block, num_slots, col.idx);
        const double b = col.bias;
        for (std::size_t s = 0; s < kLanes; ++s) acc[s] = acc[s] + (xr[s] * xc[s]) * b;
      }
    }
  }
  if (e.higher_order()) {
    for (const auto& entry : *e.higher_order()) {
      higher_order::key_to_indices_into(entry.key, ids);
      double p[kLanes];
      for (std::size_t s = 0; s < kLanes; ++s) p[s] = entry.value;
      for (VarId id : ids) {
        const double* v = lanes_of(block, num_slots, id);
        for (std::size_t s = 0; s < kLanes; ++s) p[s] = p[s] * v[s];
      }
      for (std::size_t s = 0; s < kLanes; ++s) acc[s] = acc[s] + p[s];
    }
  }
  for (std::size_t s = 0; s < kLanes; ++s) out[s] = acc[s];
}

struct FillSlot {
  VarId id;
  const double* column;
  bool inverted;  // the slot holds 1 minus the partner's value
};

// A column and the bounds its values are tested against. An open side holds
// any value, NaN included; a closed one no NaN.
struct BoundCheck {
  const double* column;
  double lo;
  double hi;
  bool open_below;
  bool open_above;

  BoundCheck(const double* values, const Bounds& b)
      : column(values),
        lo(b.lower.is_unbounded() ? 0.0 : b.lower.number()),
        hi(b.upper.is_unbounded() ? 0.0 : b.upper.number()),
        open_below(b.lower.is_unbounded()),
        open_above(b.upper.is_unbounded()) {}
  bool holds(double y) const { return (open_below || y >= lo) & (open_above || y <= hi); }
};


}  // namespace

Result<Solution> Model::evaluate(const Solution& solution) const { return evaluate_into(solution, nullptr); }

Result<Solution> Model::evaluate(Solution&& solution) const { return evaluate_into(solution, &solution); }

Result<Solution> Model::evaluate_into(const Solution& solution, Solution* owned) const {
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
  std::size_t num_slots = 0;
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
    num_slots = static_cast<std::size_t>(env->next_id());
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
        checks.emplace_back(col.value.values().data(), env->record(*id).bounds);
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
  // Bound flags start true; only a value outside its bounds writes one, and
  // marks its sample as not feasible. They are tested block by block in the
  // loop below, while the block's slice of each column is in cache anyway.
  std::vector<FlagList> bound_flags(num_columns, FlagList(n, true));
  // A full block reads a variable's lanes straight from its column; inverted
  // variables, and every variable of the last, partial block, are copied into
  // the scratch block, whose lanes past the last sample keep stale values
  // (their results are unused). Slots without a variable read zeros.
  // Without samples the scratch block is empty and its data pointer null: no
  // lane pointer is formed from it.
  std::vector<double> block(n > 0 ? num_slots * kLanes : 0, 0.0);
  LaneTable lane_table(num_slots);
  if (n > 0) {
    for (std::size_t id = 0; id < num_slots; ++id) lane_table[id] = block.data() + id * kLanes;
  }
  std::vector<VarId> ids;
  double results[kLanes];
  for (std::size_t i0 = 0; i0 < n; i0 += kLanes) {
    const std::size_t lanes = std::min(kLanes, n - i0);
    for (const FillSlot& f : fills) {
      double* dst = block.data() + static_cast<std::size_t>(f.id) * kLanes;
      const double* src = f.column + i0;
      if (f.inverted) {
        for (std::size_t s = 0; s < lanes; ++s) dst[s] = 1.0 - src[s];
      } else if (lanes == kLanes) {
        lane_table[f.id] = src;
        continue;
      } else {
        for (std::size_t s = 0; s < lanes; ++s) dst[s] = src[s];
      }
      lane_table[f.id] = dst;
    }
    bool all[kLanes];
    std::fill(all, all + kLanes, true);
    for (std::size_t k = 0; k < checks.size(); ++k) {
      const BoundCheck& c = checks[k];
      const double* y = c.column + i0;
      bool inside = true;
      for (std::size_t s = 0; s < lanes; ++s) inside &= c.holds(y[s]);
      if (inside) [[likely]] continue;
      for (std::size_t s = 0; s < lanes; ++s) {
        if (c.holds(y[s])) continue;
        bound_flags[k][i0 + s] = false;
        all[s] = false;
      }
    }
    evaluate_lanes(objective_, lane_table, num_slots, ids, results);
    for (std::size_t s = 0; s < lanes; ++s) objective_values[i0 + s] = results[s];
    for (std::size_t k = 0; k < constraints_.size(); ++k) {
      const Constraint& c = constraints_.at_index(k).value;
      evaluate_lanes(c.lhs(), lane_table, num_slots, ids, results);
      for (std::size_t s = 0; s < lanes; ++s) {
        const bool holds = c.holds(results[s]);
        constraint_flags[k][i0 + s] = holds;
        all[s] = all[s] && holds;
      }
    }
    for (std::size_t s = 0; s < lanes; ++s) feasible[i0 + s] = all[s];
  }

  Solution out(solution.sense);
  // The flag lists below name the columns, read before the samples move.
  out.variable_bounds.reserve(num_columns);
  for (std::size_t k = 0; k < num_columns; ++k) {
    out.variable_bounds.push_unchecked(solution.samples.at_index(k).key, std::move(bound_flags[k]));
  }
  if (owned != nullptr) {
    out.samples = std::move(owned->samples);
    out.counts = std::move(owned->counts);
    out.raw_energies = std::move(owned->raw_energies);
    out.timing = std::move(owned->timing);
  } else {
    out.samples = solution.samples;
    out.counts = solution.counts;
    out.raw_energies = solution.raw_energies;
    out.timing = solution.timing;
  }
  out.obj_values = std::move(objective_values);
  out.feasible = std::move(feasible);
  out.constraints.reserve(constraints_.size());
  for (std::size_t k = 0; k < constraints_.size(); ++k) {
    out.constraints.push_unchecked(constraints_.at_index(k).key, std::move(constraint_flags[k]));
  }
  return out;
}

}  // namespace ov
