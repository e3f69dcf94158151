// One plan for all samples: under one read lock of the environment, each
// variable's slot is tied to the column that values it; then one value
// vector is refilled from the columns and evaluated sample by sample, so the
// results equal `Expression::evaluate_sample` on each sample to the bit.
#include "core/solution/expression_on_solution.h"

#include "error/internal_failure.h"

namespace ov {
namespace {

struct Fill {
  VarId id;
  const ValueList* column;
  bool inverted;
};

}  // namespace

Result<std::vector<double>> evaluate_on_solution(const Expression& e, const Solution& s) {
  const std::size_t n = s.num_samples();
  std::vector<double> out;
  if (n == 0) return out;
  std::vector<Fill> fills;
  std::vector<double> values;
  {
    auto env = e.env().read();
    values.assign(static_cast<std::size_t>(env->next_id()), 0.0);
    fills.reserve(env->size());
    for (const auto& [id, rec] : env->variables()) {
      const std::string* source = &rec.name;
      if (rec.vtype == Vtype::InvertedBinary) {
        if (!rec.inverse) fail_missing_value();
        // A removed partner leaves its link behind; no sample can value it.
        const VariableRecord* partner = env->find(*rec.inverse);
        if (partner == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(*rec.inverse));
        source = &partner->name;
      }
      const SampleColumn* column = s.samples.find(*source);
      if (column == nullptr) return Error(ErrorKind::VariableNotExisting, *source);
      if (column->size() < n) fail_index(column->size(), n - 1);
      fills.push_back({id, &column->values(), rec.vtype == Vtype::InvertedBinary});
    }
    OV_CHECK(e.check_variables_exist_in(*env));
  }
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const Fill& f : fills) {
      double v = (*f.column)[i];
      values[f.id] = f.inverted ? 1.0 - v : v;
    }
    OV_TRY(double value, e.evaluate_values(values));
    out.push_back(value);
  }
  return out;
}

}  // namespace ov
