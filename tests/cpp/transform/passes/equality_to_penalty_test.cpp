/*
 * Checks the pass that moves equality constraints into the objective as squared penalty terms. It
 * covers the exact terms added for given weights, that results hold under both senses, and that a
 * zero factor still clears the constraints. It also covers the error left by an inequality and the
 * helper penalty_weight.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pass_fixture.h"
#include "transform/passes/transformation/equality_to_penalty.h"

namespace ov::transform {
namespace {

using namespace testing;

class PenaltyModel : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Variable z = add_int(env, "z", 0, 2);

  // Builds objective x − 2y + z under the given sense, with equalities x + y = 1 and y − z = 0 on
  // the shared environment; each call gives a new model.
  Model make(Sense sense) {
    Model m = Model::with_environment(std::nullopt, sense, env);
    m.set_objective(linear(env, {{x, 1.0}, {y, -2.0}, {z, 1.0}}));
    EXPECT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Eq, 1.0)).ok());
    EXPECT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{y, 1.0}, {z, -1.0}}), Comparator::Eq, 0.0)).ok());
    return m;
  }
};

TEST_F(PenaltyModel, SpecifiedWeightsAndTerms) {
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Eq, 1.0)).ok());
  ASSERT_TRUE(equality_to_penalty(m, 4.0, 2.0).expect());
  EXPECT_TRUE(m.constraints().empty());
  // Expected terms are those of 8·(x + y − 1)²: offset 8, 2·8 = 16 on x·y, and −16 + 8 = −8 on x
  // and y, since the squares of x and y land in the linear part.
  EXPECT_EQ(m.objective().offset(), 8.0);
  EXPECT_EQ(m.objective().get_linear(x.id()), -8.0);
  EXPECT_EQ(m.objective().get_linear(y.id()), -8.0);
  EXPECT_EQ(m.objective().get_quadratic(x.id(), y.id()), 16.0);

  // A zero first argument of either sign gives the second argument back, and NaN passes through.
  EXPECT_EQ(penalty_weight(0.0, 3.0), 3.0);
  EXPECT_EQ(penalty_weight(-0.0, 3.0), 3.0);
  EXPECT_TRUE(std::isnan(penalty_weight(std::numeric_limits<double>::quiet_NaN(), 3.0)));
}

TEST_F(PenaltyModel, ExactForMinAndMax) {
  for (Sense sense : {Sense::Min, Sense::Max}) {
    Model m = make(sense);
    Model before = m.deep_clone();
    ASSERT_TRUE(equality_to_penalty(m, 2.0, 1.0).expect());
    expect_exact(before, m, [](Solution s) { return s; }, 1.0, /*penalised=*/true);
  }
}

TEST_F(PenaltyModel, ZeroFactorStillRemovesConstraints) {
  Model m = make(Sense::Min);
  // With factor zero no quadratic term is added, yet both constraints are still removed.
  ASSERT_TRUE(equality_to_penalty(m, 2.0, 0.0).expect());
  EXPECT_TRUE(m.constraints().empty());
  EXPECT_FALSE(m.objective().has_quadratic());
}

TEST_F(PenaltyModel, InequalityAndEmptyCollection) {
  Model m = make(Sense::Min);
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0)).ok());
  // A Le constraint left in the collection is an Internal error with fixed text.
  EXPECT_EQ(error_of(equality_to_penalty(m, 1.0, 1.0)),
            std::make_pair(ErrorKind::Internal, std::string(kInequalityLeftText)));
  Model empty = Model::with_environment(std::nullopt, Sense::Min, env);
  // With no constraints the call succeeds but yields false, where the runs above that removed
  // constraints yield true.
  EXPECT_FALSE(equality_to_penalty(empty, 1.0, 1.0).expect());
}

}  // namespace
}  // namespace ov::transform
