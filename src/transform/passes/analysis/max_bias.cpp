#include "transform/passes/analysis/max_bias.h"

#include <cmath>

namespace ov::transform {
namespace {

// The larger of m and |c|, keeping m when |c| is NaN.
void take(double& m, double c) {
  const double a = std::fabs(c);
  if (std::isnan(m) || a > m) m = a;
}

}  // namespace

double max_bias(const Model& model) {
  const Expression& e = model.objective();
  double m = 0.0;
  for (const auto& t : e.linear().biases()) take(m, t.bias);
  if (e.quadratic()) e.quadratic()->for_each([&](VarId, VarId, double bias) { take(m, bias); });
  if (e.higher_order()) {
    for (const auto& entry : *e.higher_order()) take(m, entry.value);
  }
  return m;
}

}  // namespace ov::transform
