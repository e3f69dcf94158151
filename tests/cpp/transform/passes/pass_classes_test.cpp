// The built-in passes as the engine sees them: names, requirements,
// invalidations and debug forms, the errors of missing cache entries, and
// backward steps without their record.
#include <gtest/gtest.h>

#include "pass_fixture.h"
#include "transform/passes/analysis/max_bias.h"
#include "transform/passes/analysis/min_value_for_constraint.h"
#include "transform/passes/analysis/specs.h"
#include "transform/passes/transformation/binary_spin.h"
#include "transform/passes/transformation/change_sense.h"
#include "transform/passes/transformation/equality_to_penalty.h"
#include "transform/passes/transformation/ge_to_le.h"
#include "transform/passes/transformation/integer_to_binary.h"
#include "transform/passes/transformation/le_to_eq.h"
#include "transform/transform.h"

namespace ov::transform {
namespace {

using namespace testing;
using Names = std::vector<std::string>;

// Expected view of one pass: its name, the cache entries it requires and those it invalidates, and
// its debug form.
struct Described {
  Pass pass;
  std::string name;
  Names requires_;
  Names invalidates;
  std::string debug;
};

TEST(BuiltinPasses, NamesRequirementsAndDebugForms) {
  // Discrete types for the spec that check-specs prints in its debug form.
  constexpr Vtype kDiscrete[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer};
  ModelSpecs specs;
  specs.vtypes = VtypeSet::from_vtypes(kDiscrete);
  std::vector<Described> cases;
  cases.push_back({make_pass<ChangeSensePass>(Sense::Min), "change-sense", {}, {"specs"},
                   "Transformation(ChangeSensePass { sense: Min })"});
  cases.push_back({make_pass<GeToLeConstraintsPass>(), "ge-to-le-constraints", {}, {"specs"},
                   "Transformation(GeToLeConstraintsPass)"});
  // Only le-to-eq and the penalty pass require cache entries; le-to-eq also invalidates the one it
  // requires.
  cases.push_back({make_pass<LeToEqConstraintsPass>(), "le-to-eq-constraints", {"min-value-for-constraint"},
                   {"specs", "min-value-for-constraint"}, "Transformation(LeToEqConstraintsPass)"});
  cases.push_back({make_pass<EqualityConstraintsToQuadraticPenalty>(2.0), "equality-constraints-to-quadratic-penalty",
                   {"max-bias"}, {"specs"}, "Transformation(EqualityConstraintsToQuadraticPenalty { penalty_scaling: 2.0 })"});
  cases.push_back({make_pass<IntegerToBinaryPass>(), "integer-to-binary", {}, {"specs"},
                   "Transformation(IntegerToBinaryPass)"});
  // binary-spin invalidates nothing, and its optional prefix shows as Some("b") or None.
  cases.push_back({make_pass<BinarySpinPass>(Vtype::Spin, std::string("b")), "binary-spin", {}, {},
                   "Transformation(BinarySpinPass { vtype: Spin, prefix: Some(\"b\") })"});
  cases.push_back({make_pass<BinarySpinPass>(Vtype::Binary, std::nullopt), "binary-spin", {}, {},
                   "Transformation(BinarySpinPass { vtype: Binary, prefix: None })"});
  cases.push_back({make_pass<MaxBiasAnalysis>(), "max-bias", {}, {}, "Analysis(MaxBiasAnalysis)"});
  cases.push_back({make_pass<MinValueForConstraintAnalysis>(), "min-value-for-constraint", {}, {},
                   "Analysis(MinValueForConstraintAnalysis)"});
  cases.push_back({make_pass<SpecsAnalysis>(), "specs", {}, {}, "Analysis(SpecsAnalysis)"});
  cases.push_back({make_pass<CheckModelSpecsAnalysis>(specs), "check-specs", {}, {},
                   "Analysis(CheckModelSpecsAnalysis { specs: Specs { sense: None, vtypes: Some(EnumSet(Binary | "
                   "Spin | Integer)), constraints: None, max_degree: None, max_constraint_degree: None, "
                   "max_num_variables: None } })"});
  for (const Described& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks run on a clone, so cloning must keep the parameters the debug form shows.
    const Pass copy = c.pass.clone();
    EXPECT_EQ(copy.name(), c.name);
    EXPECT_EQ(copy.requirements(), c.requires_);
    EXPECT_EQ(copy.debug(), c.debug);
    // Analysis passes have no transformation view and take the else branch; every built-in here
    // gives a null as_any either way.
    if (const TransformationPass* t = copy.transformation()) {
      EXPECT_EQ(t->invalidates(), c.invalidates);
      EXPECT_EQ(t->as_any(), nullptr);
    } else {
      EXPECT_EQ(copy.analysis()->as_any(), nullptr);
    }
  }
  std::string half;
  // fmt writes the bare form, without the Transformation(...) wrapper that debug adds.
  EqualityConstraintsToQuadraticPenalty(0.5).fmt(half);
  EXPECT_EQ(half, "EqualityConstraintsToQuadraticPenalty { penalty_scaling: 0.5 }");
}

class CachedModel : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  void SetUp() override {
    m.set_objective(linear(env, {{x, 1.0}}));
    // One ≤ constraint named k, x + y ≤ 1, under objective x.
    ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Le, 1.0), "k").ok());
  }
};

TEST_F(CachedModel, MissingOrMalformedCacheEntries) {
  AnalysisCache cache;
  // Each entry holds the other pass's result type, so both keys are present but malformed.
  cache.insert("min-value-for-constraint", AnalysisResult(MaxBias{1.0}));
  cache.insert("max-bias", AnalysisResult(TextList{}));
  EXPECT_EQ(error_of(LeToEqConstraintsPass().run(m.clone(), cache)),
            std::make_pair(ErrorKind::Internal, std::string("required cache does not exist or is malformed.")));
  // With no cache at all, the penalty pass names the missing entry and the analysis it needs.
  EXPECT_EQ(error_of(EqualityConstraintsToQuadraticPenalty(1.0).run(m.clone(), AnalysisCache())),
            std::make_pair(ErrorKind::Internal,
                           std::string("expected cache entry 'max-bias' missing, requires 'MaxBiasAnalysis' to be executed first.")));
  // A max-bias entry of the wrong type is also an Internal error.
  EXPECT_EQ(error_of(EqualityConstraintsToQuadraticPenalty(1.0).run(m.clone(), cache)).first, ErrorKind::Internal);
}

TEST_F(CachedModel, RunsLeaveTheirRecordsAndActions) {
  AnalysisCache cache;
  // The analysis runs first to fill the entry le-to-eq requires.
  cache.insert("min-value-for-constraint", *MinValueForConstraintAnalysis().run(m, cache).expect());
  TransformationOutcome out = LeToEqConstraintsPass().run(m.deep_clone(), cache).expect();
  EXPECT_EQ(out.action, ActionType::DidTransform);
  ASSERT_TRUE(out.analysis);
  // The pass's record is the list of slack names it made.
  EXPECT_EQ(*out.analysis->get_if<TextList>(), (TextList{"slack_k"}));

  // The model is already Min, so changing to Min does nothing.
  TransformationOutcome same = ChangeSensePass(Sense::Min).run(m.clone(), cache).expect();
  EXPECT_EQ(same.action, ActionType::DidNothing);
  // The model has no integers, so integer-to-binary does nothing and leaves no record.
  TransformationOutcome none = IntegerToBinaryPass().run(m.clone(), cache).expect();
  EXPECT_EQ(none.action, ActionType::DidNothing);
  EXPECT_FALSE(none.analysis);
  // BinarySpinPass with Vtype::Binary and no prefix finds nothing to change in this model.
  TransformationOutcome no_spin = BinarySpinPass(Vtype::Binary, std::nullopt).run(m.clone(), cache).expect();
  EXPECT_EQ(no_spin.action, ActionType::DidNothing);
}

TEST(BuiltinPasses, BackwardsWithoutTheirRecordLeaveTheSolution) {
  Solution s(Sense::Min);
  s.samples.insert("x", SampleColumn(ColumnKind::Binary, {1, 1}));
  s.samples.insert("slack_k", SampleColumn(ColumnKind::Integer, {0, 1}));
  s.counts = {1, 1};
  // With an empty cache no pass finds its record, so each hands the solution back equal to the
  // input, with both rows kept.
  AnalysisCache empty;
  std::vector<std::unique_ptr<TransformationPass>> passes;
  passes.push_back(std::make_unique<LeToEqConstraintsPass>());
  passes.push_back(std::make_unique<IntegerToBinaryPass>());
  passes.push_back(std::make_unique<BinarySpinPass>(Vtype::Binary, std::nullopt));
  passes.push_back(std::make_unique<GeToLeConstraintsPass>());
  passes.push_back(std::make_unique<EqualityConstraintsToQuadraticPenalty>(1.0));
  for (const auto& p : passes) {
    Solution back = p->backwards(s.clone(), empty).expect();
    EXPECT_TRUE(back.eq(s)) << p->name();
    EXPECT_EQ(back.num_samples(), 2u) << p->name();
  }
}

TEST(CheckSpecs, Requirements) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable r = env.add_variable("r", Vtype::Real, std::nullopt).expect();
  Model binary = Model::with_environment(std::nullopt, Sense::Max, env);
  binary.set_objective(linear(env, {{x, 1.0}}));
  Model real = binary.clone();
  real.set_objective(linear(env, {{x, 1.0}, {r, 1.0}}));
  Model quadratic_constraint = binary.clone();
  // x·y gives the constraint degree two, which the linear_constraints spec rejects.
  Expression xx = x.mul_var(add_var(env, "y")).expect();
  ASSERT_TRUE(quadratic_constraint.constraints().add_constraint(constraint(std::move(xx), Comparator::Le, 1.0)).ok());
  Model nothing = Model::with_environment(std::nullopt, Sense::Min, SharedEnvironment::new_empty());

  constexpr Vtype kDiscrete[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer};
  ModelSpecs vtypes;
  vtypes.vtypes = VtypeSet::from_vtypes(kDiscrete);
  ModelSpecs linear_constraints;
  linear_constraints.max_constraint_degree = 1;
  ModelSpecs minimise;
  minimise.sense = Sense::Min;
  AnalysisCache cache;
  auto check = [&](const ModelSpecs& s, const Model& model) {
    return CheckModelSpecsAnalysis(s).run(model, cache);
  };
  // Empty specs accept even a real variable; the discrete vtypes accept the model over x and an
  // empty model.
  EXPECT_FALSE(check(ModelSpecs{}, real).expect().has_value());
  EXPECT_FALSE(check(vtypes, binary).expect().has_value());
  EXPECT_FALSE(check(vtypes, nothing).expect().has_value());
  EXPECT_FALSE(check(linear_constraints, binary).expect().has_value());
  // A real variable fails the discrete vtypes, with a fixed message.
  auto refused = check(vtypes, real);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "error in Analysis pass 'check-specs': model specs do not match the requirements.");
  EXPECT_FALSE(check(linear_constraints, quadratic_constraint).ok());
  // A sense requirement of Min rejects the Max model.
  EXPECT_FALSE(check(minimise, binary).ok());
  // SpecsAnalysis's result equals what the model reports about itself.
  ModelSpecs got = *SpecsAnalysis().run(binary, cache).expect()->get_if<ModelSpecs>();
  EXPECT_EQ(got, binary.get_specs());
}

}  // namespace
}  // namespace ov::transform
