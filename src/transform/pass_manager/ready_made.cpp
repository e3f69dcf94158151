/*
 * Builds two ready-made pipelines as named pass lists in a fixed order. Each starts with a spec
 * check that accepts binary, spin and integer variables, then sets minimization and rewrites the
 * variables toward binary. The second one also limits constraint degree and adds analyses and
 * constraint rewrites ahead of a final quadratic-penalty pass.
 */
#include "transform/pass_manager/ready_made.h"

#include "transform/passes/analysis/max_bias.h"
#include "transform/passes/analysis/min_value_for_constraint.h"
#include "transform/passes/analysis/specs.h"
#include "transform/passes/transformation/binary_spin.h"
#include "transform/passes/transformation/change_sense.h"
#include "transform/passes/transformation/equality_to_penalty.h"
#include "transform/passes/transformation/ge_to_le.h"
#include "transform/passes/transformation/integer_to_binary.h"
#include "transform/passes/transformation/le_to_eq.h"

namespace ov::pass_manager {
namespace {

ModelSpecs discrete_specs() {
  // Any variable type outside these three is not in the accepted set.
  constexpr Vtype kAccepted[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer};
  ModelSpecs specs;
  specs.vtypes = VtypeSet::from_vtypes(kAccepted);
  return specs;
}

}  // namespace

Pipeline to_binary_minimization() {
  PassList passes;
  passes.push_back(make_pass<CheckModelSpecsAnalysis>(discrete_specs()));
  passes.push_back(make_pass<ChangeSensePass>(Sense::Min));
  // Binary is the target type here; the text argument is passed as it stands.
  passes.push_back(make_pass<BinarySpinPass>(Vtype::Binary, std::string("b")));
  passes.push_back(make_pass<IntegerToBinaryPass>());
  return Pipeline(std::move(passes), std::string("to-binary-minimization"));
}

Pipeline constrained_to_unconstrained(double penalty_factor) {
  ModelSpecs specs = discrete_specs();
  // Only the constrained pipeline caps constraint degree, at 1. The first pipeline keeps the
  // default specs.
  specs.max_constraint_degree = 1;
  PassList passes;
  passes.push_back(make_pass<CheckModelSpecsAnalysis>(specs));
  // Unlike the first pipeline, the spin-to-binary rewrite comes before the sense change.
  passes.push_back(make_pass<BinarySpinPass>(Vtype::Binary, std::string("b")));
  passes.push_back(make_pass<ChangeSensePass>(Sense::Min));
  passes.push_back(make_pass<SpecsAnalysis>());
  passes.push_back(make_pass<GeToLeConstraintsPass>());
  passes.push_back(make_pass<MinValueForConstraintAnalysis>());
  passes.push_back(make_pass<LeToEqConstraintsPass>());
  passes.push_back(make_pass<IntegerToBinaryPass>());
  passes.push_back(make_pass<MaxBiasAnalysis>());
  // `penalty_factor` reaches only this last pass, unchanged.
  passes.push_back(make_pass<EqualityConstraintsToQuadraticPenalty>(penalty_factor));
  // This name follows the pipeline mark in the pipeline's display form.
  return Pipeline(std::move(passes), std::string("constrained-to-unconstrained"));
}

}  // namespace ov::pass_manager
