/*
 * Checks two analyses on small models. max_bias takes the largest absolute objective coefficient.
 * min_constraint_values sums each constraint's negative left-hand coefficients, keyed by
 * constraint name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pass_fixture.h"
#include "transform/passes/analysis/max_bias.h"
#include "transform/passes/analysis/min_value_for_constraint.h"

namespace ov::transform {
namespace {

using namespace testing;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(MaxBias, LargestAbsoluteObjectiveCoefficient) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x"), y = add_var(env, "y"), z = add_var(env, "z");
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  // An empty objective gives 0.
  EXPECT_EQ(max_bias(m), 0.0);
  Expression obj = linear(env, {{x, 2.0}}, 100.0);
  obj.quadratic_part().entry(x.id(), y.id()) = -7.0;
  const VarId xyz[3] = {x.id(), y.id(), z.id()};
  obj.higher_order_part().entry(xyz) = 3.0;
  m.set_objective(obj.clone());
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1000.0}}), Comparator::Le, 1.0)).ok());
  // The offset 100 and the constraint coefficient 1000 are ignored; of 2, -7 and 3 the largest
  // magnitude is 7.
  EXPECT_EQ(max_bias(m), 7.0);
  m.set_objective(linear(env, {{x, kNaN}, {y, -3.0}}));
  EXPECT_EQ(max_bias(m), 3.0);
  m.set_objective(linear(env, {{x, kNaN}}));
  // NaN coefficients are skipped, so an objective holding only NaN falls back to 0.
  EXPECT_EQ(max_bias(m), 0.0);
  m.set_objective(linear(env, {{x, -kInf}}));
  EXPECT_EQ(max_bias(m), kInf);
}

TEST(MinValueForConstraint, SumsNegativeCoefficients) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x"), y = add_var(env, "y"), z = add_int(env, "z", 0, 10);
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  // No constraints leave the map empty.
  EXPECT_TRUE(min_constraint_values(m).vals.empty());
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, 2.0}}), Comparator::Le, 3.0), "a").ok());
  Expression lhs = linear(env, {{x, -3.0}, {y, 2.0}, {z, 1.0}});
  lhs.quadratic_part().entry(x.id(), y.id()) = -4.0;
  ASSERT_TRUE(m.constraints().add_constraint(constraint(std::move(lhs), Comparator::Ge, 1.0), "b").ok());
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{z, -1.0}, {x, kNaN}}), Comparator::Eq, 0.0), "c").ok());
  MinConstraintValues values = min_constraint_values(m);
  ASSERT_EQ(values.vals.size(), 3u);
  EXPECT_EQ(values.vals.at_index(0).key, "a");
  EXPECT_EQ(*values.vals.find("a"), 0.0);
  // With no negative coefficients the sum is negative zero.
  EXPECT_TRUE(std::signbit(*values.vals.find("a")));
  // The two negatives are -3 and -4, totalling -7; the positive 1 on z adds nothing.
  EXPECT_EQ(*values.vals.find("b"), -7.0);
  // The -1 on z is not scaled by z's upper bound of 10, and the NaN is skipped.
  EXPECT_EQ(*values.vals.find("c"), -1.0);
}

}  // namespace
}  // namespace ov::transform
