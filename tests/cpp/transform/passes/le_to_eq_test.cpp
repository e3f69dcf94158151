/*
 * Tests the pass that rewrites each ≤ constraint as an equality with a new slack variable, using
 * the min-value-for-constraint cache, together with its backward step. Parameterised cases check
 * the slack's name, the rewritten constraint with rhs 0 and slack coefficient −1, and the slack's
 * bounds. Further tests cover unbounded left sides, refusals, a taken slack name, untouched = and
 * ≥ constraints, and dropping slack columns from a solution.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pass_fixture.h"
#include "transform/passes/analysis/min_value_for_constraint.h"
#include "transform/passes/transformation/le_to_eq.h"

namespace ov::transform {
namespace {

using namespace testing;

// Computes the per-constraint minima the pass reads from its cache.
MinConstraintValues cached_of(const Model& m) { return min_constraint_values(m); }

Backwards slack_backwards(std::vector<std::string> names) {
  return [names](Solution s) {
    EXPECT_TRUE(le_to_eq_backwards(s, names).ok());
    return s;
  };
}

// One parameterised case: a builder for the model and the bounds its single slack must get.
struct LeCase {
  const char* label;
  std::function<void(const SharedEnvironment&, Model&)> build;
  Bound lower;
  double upper;
};

// Lets gtest print a case by its label.
void PrintTo(const LeCase& c, std::ostream* os) { *os << c.label; }

class LeToEqExact : public ::testing::TestWithParam<LeCase> {};

TEST_P(LeToEqExact, SlackBoundsKeepEveryFeasiblePoint) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  GetParam().build(env, m);
  Model before = m.deep_clone();
  // The cache is taken from the clone, before the pass changes the model.
  TextList slacks = le_to_eq(m, cached_of(before)).expect();
  ASSERT_EQ(slacks.size(), 1u);
  const std::string key = m.constraints().at_index(0).key;
  EXPECT_EQ(slacks[0], "slack_" + key);
  const Constraint& c = m.constraints().at_index(0).value;
  EXPECT_EQ(c.comparator(), Comparator::Eq);
  EXPECT_EQ(c.rhs(), 0.0);
  Variable s = env.get_variable(slacks[0]).expect();
  EXPECT_EQ(c.lhs().get_linear(s.id()), -1.0);
  Bounds b = s.bounds().expect();
  // The slack runs from the left side's least value to the old rhs: for mixed_signs, 2x − 3y is
  // least at x = 0, y = 1, giving [−3, 1]; for spin_and_square, s + z² gives −1 + 0, so [−1, 3].
  EXPECT_EQ(b.lower, GetParam().lower);
  // The sign of a zero bound is compared too, so binary_sum must yield −0.0 rather than +0.0.
  EXPECT_EQ(std::signbit(b.lower.number()), std::signbit(GetParam().lower.number()));
  EXPECT_EQ(b.upper, Bound::value(GetParam().upper));
  expect_exact(before, m, slack_backwards(slacks));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeToEqExact,
    ::testing::Values(
        LeCase{"binary_sum", [](const SharedEnvironment& env, Model& m) {
                 Variable x = add_var(env, "x"), y = add_var(env, "y");
                 m.set_objective(linear(env, {{x, 1.0}, {y, -1.0}}));
                 ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Le, 1.0)).ok());
               }, Bound::value(-0.0), 1.0},
        LeCase{"mixed_signs", [](const SharedEnvironment& env, Model& m) {
                 Variable x = add_var(env, "x"), y = add_var(env, "y");
                 ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 2.0}, {y, -3.0}}), Comparator::Le, 1.0)).ok());
               }, Bound::value(-3.0), 1.0},
        // The cached minimum (-2) would cut off y >= 2: the bounds give -10.
        LeCase{"integer_below_cached", [](const SharedEnvironment& env, Model& m) {
                 Variable x = add_var(env, "x");
                 Variable y = add_int(env, "y", 0, 5);
                 m.set_objective(linear(env, {{y, -1.0}}));
                 ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, -2.0}}), Comparator::Le, 0.0)).ok());
               }, Bound::value(-10.0), 0.0},
        LeCase{"spin_and_square", [](const SharedEnvironment& env, Model& m) {
                 Variable s = add_var(env, "s", Vtype::Spin);
                 Variable z = add_int(env, "z", -2, 1);
                 Expression lhs = linear(env, {{s, 1.0}});
                 lhs.quadratic_part().entry(z.id(), z.id()) = 1.0;
                 m.set_objective(linear(env, {{z, 1.0}, {s, 1.0}}));
                 ASSERT_TRUE(m.constraints().add_constraint(constraint(std::move(lhs), Comparator::Le, 3.0)).ok());
               }, Bound::value(-1.0), 3.0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LeToEq, UnboundedLhsGivesAnUnboundedSlack) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  // y has no bounds, so −y has no least value and the slack gets no lower bound.
  Variable y = env.add_variable("y", Vtype::Integer, std::nullopt).expect();
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{y, -1.0}}), Comparator::Le, 3.0), "c").ok());
  std::vector<std::string> slacks = le_to_eq(m, cached_of(m)).expect();
  EXPECT_EQ(env.get_variable("slack_c").expect().bounds().expect().lower, Bound::unbounded());
}

TEST(LeToEq, Errors) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Variable r = env.add_variable("r", Vtype::Real, std::nullopt).expect();
  auto model_with = [&](Expression lhs, double rhs) {
    Model m = Model::with_environment(std::nullopt, Sense::Min, env);
    EXPECT_TRUE(m.constraints().add_constraint(constraint(std::move(lhs), Comparator::Le, rhs), "k").ok());
    return m;
  };
  {
    // A fractional coefficient is refused with an error naming the constraint.
    Model m = model_with(linear(env, {{x, 0.5}}), 1.0);
    auto [kind, text] = error_of(le_to_eq(m, cached_of(m)));
    EXPECT_EQ(kind, ErrorKind::TransformationPass);
    EXPECT_NE(text.find("'k'"), std::string::npos) << text;
  }
  {
    // A constraint holding the real variable r is refused as well.
    Model m = model_with(linear(env, {{x, 1.0}, {r, 1.0}}), 1.0);
    EXPECT_EQ(error_of(le_to_eq(m, cached_of(m))).first, ErrorKind::TransformationPass);
  }
  {
    // The rhs is checked first: a fractional one is the environment's error.
    Model m = model_with(linear(env, {{x, 0.5}, {y, 1.0}}), 1.5);
    EXPECT_EQ(error_of(le_to_eq(m, cached_of(m))),
              std::make_pair(ErrorKind::InvalidBounds, std::string("Invalid upper bound for integer variable.")));
  }
  {
    Model m = model_with(linear(env, {{x, 1.0}}), 1.0);
    // An empty cache has no minimum for 'k', which is its own error kind.
    EXPECT_EQ(error_of(le_to_eq(m, MinConstraintValues{})),
              std::make_pair(ErrorKind::NoConstraintForKey, std::string("cache does not contain an entry for constraint 'k'")));
  }
}

TEST(LeToEq, TakenSlackNameFallsBackAndOtherComparatorsStay) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  // slack_k is taken, so the slack for 'k' must get a longer name starting with slack_k_.
  Variable taken = add_var(env, "slack_k");
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Eq, 1.0), "e").ok());
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Ge, 0.0), "g").ok());
  // Only ≤ constraints get slacks: with just an = and a ≥ constraint the list is empty.
  EXPECT_TRUE(le_to_eq(m, cached_of(m)).expect().empty());
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {taken, 1.0}}), Comparator::Le, 1.0), "k").ok());
  std::vector<std::string> slacks = le_to_eq(m, cached_of(m)).expect();
  ASSERT_EQ(slacks.size(), 1u);
  EXPECT_EQ(slacks[0].rfind("slack_k_", 0), 0u);
  EXPECT_TRUE(env.contains(slacks[0]));
  // The ≥ constraint at index 1 is left as it was.
  EXPECT_EQ(m.constraints().at_index(1).value.comparator(), Comparator::Ge);
}

TEST(LeToEq, BackwardsDropsSlackColumnsAndMergesSamples) {
  Solution s(Sense::Min);
  s.samples.insert("x", SampleColumn(ColumnKind::Binary, {1, 1, 0}));
  s.samples.insert("slack_a", SampleColumn(ColumnKind::Integer, {0, 1, 0}));
  s.samples.insert("y", SampleColumn(ColumnKind::Binary, {0, 0, 1}));
  s.samples.insert("slack_b", SampleColumn(ColumnKind::Integer, {2, 3, 4}));
  s.counts = {1, 2, 3};
  std::vector<std::string> names{"slack_a", "slack_b", "absent"};
  // Listed names are dropped and the absent one is ignored; rows 0 and 1 then both read x = 1, y =
  // 0, so they merge with count 1 + 2 = 3.
  ASSERT_TRUE(le_to_eq_backwards(s, names).ok());
  EXPECT_EQ(column_names(s), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{3, 3}));
}

}  // namespace
}  // namespace ov::transform
