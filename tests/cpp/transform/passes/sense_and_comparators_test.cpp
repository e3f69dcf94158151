/*
 * Checks two rewrites on a small maximisation model. change_sense to Min negates the objective and
 * keeps both constraints, and its backwards map restores Max with negated objective values; asking
 * for the sense the model already has returns false and changes nothing. ge_to_le negates both
 * sides of every ≥ row under the same key and name, and returns false once no such row remains.
 * expect_exact confirms that each rewrite keeps the feasible points and their objective.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pass_fixture.h"
#include "../../core/expression/expression_fixture.h"
#include "transform/passes/transformation/change_sense.h"
#include "transform/passes/transformation/ge_to_le.h"

namespace ov::transform {
namespace {

using namespace testing;

// Fields are set up in declaration order: env, then the variables, then m. With two binaries and z
// in [-1, 2], expect_exact enumerates 2·2·4 = 16 points.
class SenseModel : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Variable z = add_int(env, "z", -1, 2);
  Model m = Model::with_environment(std::nullopt, Sense::Max, env);

  void SetUp() override {
    Expression obj = linear(env, {{x, 2.0}, {y, -3.0}, {z, 1.0}}, 1.0);
    obj.quadratic_part().entry(x.id(), z.id()) = 4.0;
    m.set_objective(std::move(obj));
    ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, 2.0}, {z, 1.0}}), Comparator::Ge, 2.0)).ok());
    ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {z, -1.0}}), Comparator::Le, 0.0)).ok());
  }
};

TEST_F(SenseModel, ChangeSenseIsExactAndMapsBack) {
  Model before = m.deep_clone();
  ASSERT_TRUE(change_sense(m, Sense::Min));
  EXPECT_EQ(m.sense(), Sense::Min);
  EXPECT_EQ(m.objective().offset(), -1.0);
  EXPECT_EQ(m.objective().get_quadratic(x.id(), z.id()), -4.0);
  EXPECT_EQ(m.constraints().size(), 2u);
  // The sign is -1 because the minimised objective is the negation of the maximised one.
  expect_exact(before, m, [](Solution s) { change_sense_backwards(s); return s; }, -1.0);

  // Negating 0.0 gives -0.0, which signbit detects; computing 0 - 0.0 would give +0.0 instead.
  Solution s(Sense::Min);
  s.obj_values = std::vector<double>{0.0, 3.0};
  s.raw_energies = std::vector<double>{5.0, 6.0};
  change_sense_backwards(s);
  EXPECT_EQ(s.sense, Sense::Max);
  EXPECT_TRUE(std::signbit((*s.obj_values)[0]));
  EXPECT_EQ((*s.obj_values)[1], -3.0);
  // Raw energies are left unchanged; only the objective values and the sense are mapped back.
  EXPECT_EQ(s.raw_energies, (std::vector<double>{5.0, 6.0}));
}

TEST_F(SenseModel, ChangeSenseToTheSameSenseDoesNothing) {
  Model before = m.deep_clone();
  EXPECT_FALSE(change_sense(m, Sense::Max));
  EXPECT_EQ(testing_support::dump(m.objective()), testing_support::dump(before.objective()));
}

TEST_F(SenseModel, GeToLeNegatesBothSidesUnderTheSameKey) {
  Model before = m.deep_clone();
  ASSERT_TRUE(ge_to_le(m));
  const Constraint& c = m.constraints().at_index(0).value;
  EXPECT_EQ(m.constraints().at_index(0).key, before.constraints().at_index(0).key);
  EXPECT_EQ(c.comparator(), Comparator::Le);
  // The row x + 2y + z ≥ 2 becomes -x - 2y - z ≤ -2.
  EXPECT_EQ(c.rhs(), -2.0);
  EXPECT_EQ(c.lhs().get_linear(y.id()), -2.0);
  EXPECT_EQ(c.name(), before.constraints().at_index(0).value.name());
  // The variables are unchanged, so the identity map serves as the backwards map.
  expect_exact(before, m, [](Solution s) { return s; });
  // The first call left no ≥ row, so a second call reports no change.
  EXPECT_FALSE(ge_to_le(m));
}

TEST(GeToLe, ZeroRightHandSideBecomesNegativeZero) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Ge, 0.0)).ok());
  ASSERT_TRUE(ge_to_le(m));
  // Negating the right-hand side 0.0 yields -0.0.
  EXPECT_TRUE(std::signbit(m.constraints().at_index(0).value.rhs()));
}

}  // namespace
}  // namespace ov::transform
