/*
 * Fills one sample's dense value vector for an environment and turns a variable id into an
 * expression of that variable.
 */
#include "core/ops/utils.h"

namespace ov::utils {

Status fill_values_from_sample(const Environment& env, const SampleSource& sample,
                              std::vector<double>& values) {
  // The vector only ever grows. The new slots are 0.0, so an id with no record keeps 0.0.
  if (values.size() < env.next_id()) values.resize(static_cast<std::size_t>(env.next_id()), 0.0);
  for (const auto& [id, rec] : env.variables()) {
    if (rec.vtype == Vtype::InvertedBinary) {
      if (!rec.inverse) fail_missing_value();
      // A removed partner leaves its link behind; the sample cannot value it.
      const VariableRecord* partner = env.find(*rec.inverse);
      if (partner == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(*rec.inverse));
      OV_TRY(double v, sample.value_by_name(partner->name));
      // The sample value belongs to the partner, so a partner at 1.0 writes 0.0 here.
      values[id] = 1.0 - v;
    } else {
      OV_TRY(double v, sample.value_by_name(rec.name));
      values[id] = v;
    }
  }
  return ok_status();
}

Expression variable_to_expression(SharedEnvironment env, VarId id) {
  Variable x(env, id);
  Expression e(std::move(env), 1.0);
  // The constant 1.0 times x gives x with bias 1.0. A failure here goes to `fail`, not to a
  // returned error.
  Status st = e.mul_assign_var(x);
  if (!st.ok()) fail("the environment changed during cloning: " + st.error().debug());
  return e;
}

}  // namespace ov::utils
