/*
 * Moves each equality constraint into the objective as a weighted squared penalty, then empties
 * the constraint list. `equality_to_penalty` refuses any other comparator, signs the weight by the
 * sense and gathers every square in one buffer. Linear left-hand sides are expanded by hand;
 * others go through the expression's general power. `run` supplies the cached max-bias, and
 * `backwards` returns solutions untouched.
 */
#include "transform/passes/transformation/equality_to_penalty.h"

#include "core/expression/term/linear.h"
#include "transform/passes/rewrite/term_buffer.h"

namespace ov {

namespace transform {
namespace {

// Adds w·(lhs - rhs)^2 for a linear lhs, multiplied out term by term with
// the products of the variable types (what squaring the expression gives):
// x·x = x for binaries, s·s = 1 for spins, x·~x = 0, other squares stay
// quadratic. False when the lhs holds products, which take the general way.
bool add_square_of_linear(TermBuffer& out, const Expression& lhs, double rhs, double w) {
  // Any non-zero product term means the square is not just the sums below, so the caller squares
  // the whole expression instead.
  if ((lhs.quadratic() && lhs.quadratic()->has_terms()) || (lhs.higher_order() && !lhs.higher_order()->empty())) {
    return false;
  }
  // With k = offset - rhs, the square is k² + 2k·Σc·x + Σc²·x² + 2·Σ(a<b) c_a·c_b·x_a·x_b.
  // Example, binaries x + y == 1 with w = 1: k = -1 gives -x - y + 2xy + 1, which is 0 only when
  // exactly one of x and y is set.
  const double k = lhs.offset() - rhs;
  const auto& terms = lhs.linear().biases();
  auto env = lhs.env().read();
  for (std::size_t a = 0; a < terms.size(); ++a) {
    const double ca = terms[a].bias;
    if (is_zero(ca)) continue;
    const VarId ia = terms[a].idx;
    const VariableRecord& ra = env->record(ia);
    const VarId self[2] = {ia, ia};
    switch (ra.vtype) {
      case Vtype::Binary:
      case Vtype::InvertedBinary: out.add({self, 1}, w * (ca * ca)); break;
      case Vtype::Spin: out.add({}, w * (ca * ca)); break;
      case Vtype::Integer:
      case Vtype::Real: out.add(self, w * (ca * ca)); break;
    }
    out.add({self, 1}, w * (2.0 * k * ca));
    for (std::size_t b = a + 1; b < terms.size(); ++b) {
      const double cb = terms[b].bias;
      if (is_zero(cb)) continue;
      const VarId ib = terms[b].idx;
      if (ra.inverse && *ra.inverse == ib) continue;  // x·~x = 0
      const VarId pair[2] = {ia, ib};
      out.add(pair, w * (2.0 * ca * cb));
    }
  }
  out.add({}, w * (k * k));
  return true;
}

}  // namespace

double penalty_weight(double max_bias, double scaling) {
  // A zero max-bias would zero every penalty, so 1.0 is used instead. Example: max-bias 3 and
  // scaling 2 give 6.
  const double b = max_bias == 0.0 ? 1.0 : max_bias;
  return b * scaling;
}

Result<bool> equality_to_penalty(Model& model, double max_bias, double scaling) {
  const ConstraintCollection& constraints = model.constraints();
  if (constraints.empty()) return false;
  // Every comparator is checked before anything is written, so an inequality leaves the model as
  // it was.
  for (const auto& entry : constraints) {
    if (entry.value.comparator() != Comparator::Eq) return Error(ErrorKind::Internal, std::string(kInequalityLeftText));
  }
  double w = penalty_weight(max_bias, scaling);
  if (model.sense() == Sense::Max) w = -w;
  // Each square is small; the objective is large, so every square is
  // collected first and the objective rewritten once.
  TermBuffer penalties;
  std::size_t linear_terms = 0;
  std::size_t pairs = 0;
  for (const auto& entry : constraints) {
    // These are size hints only: k terms give up to 2k linear entries and k(k+1)/2 pairs, e.g. 6
    // and 6 for k = 3.
    const std::size_t k = entry.value.lhs().linear().size();
    linear_terms += 2 * k;
    pairs += k * (k + 1) / 2;
  }
  penalties.reserve(linear_terms, pairs);
  for (const auto& entry : constraints) {
    if (add_square_of_linear(penalties, entry.value.lhs(), entry.value.rhs(), w)) continue;
    Expression t = entry.value.lhs().sub_scalar(entry.value.rhs());
    OV_CHECK(t.pow_assign(2));
    t = std::move(t).scaled(w);
    penalties.add_expression(t);
  }
  penalties.add_into(model.objective());
  // The constraints now live in the objective as penalties.
  model.set_constraints(ConstraintCollection());
  return true;
}

}  // namespace transform

void EqualityConstraintsToQuadraticPenalty::fmt(std::string& out) const {
  out += "EqualityConstraintsToQuadraticPenalty { penalty_scaling: ";
  write_debug_f64(out, penalty_scaling_);
  out += " }";
}

Result<TransformationOutcome> EqualityConstraintsToQuadraticPenalty::run(Model model,
                                                                         const AnalysisCache& cache) const {
  // The max-bias analysis must run first; its absence is an `Internal` error, not a skip.
  const MaxBias* bias = cache.get_as<MaxBias>("max-bias");
  if (bias == nullptr) {
    return Error(ErrorKind::Internal,
                 "expected cache entry 'max-bias' missing, requires 'MaxBiasAnalysis' to be executed first.");
  }
  OV_TRY(bool changed, transform::equality_to_penalty(model, bias->val, penalty_scaling_));
  if (!changed) return TransformationOutcome::nothing(std::move(model));
  return TransformationOutcome::transformed(std::move(model));
}

}  // namespace ov
