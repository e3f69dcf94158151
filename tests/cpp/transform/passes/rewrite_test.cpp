/*
 * Tests three rewrite helpers. A batched Substitution must leave the objective, every constraint's
 * left side and the environment exactly as one Model::substitute call per variable does, over
 * twenty random models. A TermBuffer must fold several expressions into a target as successive
 * add_assign_owned calls would, and be empty afterwards. lower_bound_of and takes_whole_values are
 * checked on binaries, spins, integers and reals with worked numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pass_fixture.h"
#include "transform/passes/rewrite/lhs_range.h"
#include "transform/passes/rewrite/substitution.h"
#include "transform/passes/rewrite/term_buffer.h"
#include "../../core/expression/expression_fixture.h"

namespace ov::transform {
namespace {

using namespace testing;

// The non-zero terms as sorted texts: stored zeros and the order of the
// higher-order table are left out of the comparison.
std::vector<std::string> terms_of(const Expression& e) {
  std::vector<std::string> out;
  e.for_each_item([&](std::span<const VarId> ids, double bias) {
    std::string t;
    // Each id is followed by '*', so a linear term of id 3 reads "3*:" and a product of ids 3 and
    // 5 reads "3*5*:", which keeps terms of different orders apart.
    for (VarId id : ids) t += std::to_string(id) + "*";
    out.push_back(t + ":" + std::to_string(bias));
  });
  // Sorting makes the comparison independent of the order in which the items are visited.
  std::sort(out.begin(), out.end());
  return out;
}

// A random model over binaries, spins and integers with linear, quadratic and
// cubic terms of whole coefficients (so every sum is exact), on its own
// environment.
Model random_model(std::uint32_t seed) {
  std::mt19937 rng(seed);
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<Variable> vars;
  // v0, v3 and v6 are integers in [-2, 3], six values each; v1, v4 and v7 are binaries and the
  // rest are spins.
  for (int i = 0; i < 9; ++i) {
    const std::string name = "v" + std::to_string(i);
    if (i % 3 == 0) vars.push_back(add_int(env, name.c_str(), -2, 3));
    else vars.push_back(add_var(env, name.c_str(), i % 3 == 1 ? Vtype::Binary : Vtype::Spin));
  }
  // pick reaches any of the nine variables; coef draws whole numbers in [-4, 4], zero included, so
  // a drawn term can vanish.
  std::uniform_int_distribution<int> pick(0, 8), coef(-4, 4);
  auto random_expression = [&] {
    Expression e(env, coef(rng));
    for (int k = 0; k < 6; ++k) {
      // a, b and c are drawn independently and may coincide, so ab can be a square and abc can
      // repeat a variable.
      Variable a = vars[pick(rng)], b = vars[pick(rng)], c = vars[pick(rng)];
      e.add_assign_owned(a.mul_scalar(coef(rng)).expect()).expect();
      Expression ab = a.mul_var(b).expect();
      ab.mul_assign_scalar(coef(rng));
      e.add_assign_owned(std::move(ab)).expect();
      Expression abc = a.mul_var(b).expect();
      abc.mul_assign_var(c).expect();
      e.add_assign_owned(std::move(abc)).expect();
    }
    return e;
  };
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  m.set_objective(random_expression());
  // EXPECT rather than ASSERT, so a refused constraint is reported without ending the seed loop.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(m.constraints().add_constraint(constraint(random_expression(), Comparator::Le, 2.0)).ok());
  }
  return m;
}

// The integers of the model, each replaced by 1 - 2·b0 + 3·b1 in new binaries.
TEST(Substitution, MatchesOneByOneSubstitution) {
  // mt19937 with a fixed seed gives the same twenty models on every run.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Model a = random_model(seed);
    // b is a deep clone, so its environment is separate and each model gains its own new binaries.
    Model b = a.deep_clone();
    // For each integer, two new binaries named with _p and _q are added; 1 - 2·b0 + 3·b1 then
    // takes the values 1, -1, 4 and 2.
    auto plan = [](Model& m) {
      std::vector<std::pair<Variable, Expression>> out;
      for (const Variable& v : m.environment().variables()) {
        if (v.vtype().expect() != Vtype::Integer) continue;
        const std::string name = v.name().expect();
        Variable b0 = add_var(m.environment(), (name + "_p").c_str());
        Variable b1 = add_var(m.environment(), (name + "_q").c_str());
        Expression r = linear(m.environment(), {{b0, -2.0}, {b1, 3.0}}, 1.0);
        out.emplace_back(v, std::move(r));
      }
      return out;
    };
    auto steps_a = plan(a);
    auto steps_b = plan(b);
    // a is rewritten one variable at a time, in plan order.
    for (auto& [v, r] : steps_a) ASSERT_TRUE(a.substitute(v, r).ok());
    Substitution batch(b.environment());
    // b collects every replacement first and applies them in one call.
    for (auto& [v, r] : steps_b) batch.add(v.id(), r);
    ASSERT_TRUE(batch.apply(b).ok());
    EXPECT_EQ(terms_of(b.objective()), terms_of(a.objective())) << "seed " << seed;
    for (std::size_t i = 0; i < a.constraints().size(); ++i) {
      EXPECT_EQ(terms_of(b.constraints().at_index(i).value.lhs()), terms_of(a.constraints().at_index(i).value.lhs()))
          << "seed " << seed << " constraint " << i;
    }
    EXPECT_TRUE(a.environment().equal_contents(b.environment()));
    EXPECT_EQ(a.environment().num_variables(), b.environment().num_variables());
  }
}

TEST(TermBuffer, FoldsIntoTheStoredTermsInArrivalOrder) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x"), y = add_var(env, "y"), z = add_var(env, "z");
  Expression target = linear(env, {{y, 1.0}}, 0.5);
  target.linear().add_term(z.id(), 1.0);
  target.linear().add_term(z.id(), -1.0);  // a stored zero stays
  target.quadratic_part().entry(y.id(), z.id()) = 2.0;
  Expression reference = target.clone();

  // The x coefficients ±1e16 cancel, y·z returns to 2 + 1 - 3 = 0, and the offset becomes 0.5 + 1
  // - 0.25 = 1.25; the reference must reach the same values term for term.
  Expression f = linear(env, {{x, 1e16}, {y, 1.0}}, 1.0);
  f.quadratic_part().entry(x.id(), y.id()) = 1.0;
  f.quadratic_part().entry(y.id(), z.id()) = 1.0;
  Expression g = linear(env, {{x, -1e16}, {y, 2.0}}, -0.25);
  g.quadratic_part().entry(x.id(), z.id()) = 3.0;
  g.quadratic_part().entry(y.id(), z.id()) = -3.0;
  const VarId xyz[3] = {x.id(), y.id(), z.id()};
  f.higher_order_part().entry(xyz) = 5.0;
  g.higher_order_part().entry(xyz) = 1.0;

  TermBuffer buffer;
  buffer.add_expression(f);
  buffer.add_expression(g);
  // The reference adds clones of f and then g, the same order in which the buffer received them,
  // so the two dumps must match.
  buffer.add_into(target);
  ASSERT_TRUE(reference.add_assign_owned(f.clone()).ok());
  ASSERT_TRUE(reference.add_assign_owned(g.clone()).ok());
  EXPECT_EQ(testing_support::dump(target), testing_support::dump(reference));
  EXPECT_TRUE(buffer.empty());
}

TEST(LhsRange, LowerBoundsAndWholeValues) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable s = add_var(env, "s", Vtype::Spin);
  Variable z = add_int(env, "z", -3, 2);
  Variable u = env.add_variable("u", Vtype::Integer, std::nullopt).expect();
  Variable r = env.add_variable("r", Vtype::Real, BoundsRequest{Bound::value(-1.5), Bound::value(1)}).expect();

  // x binary (0 at coefficient 2), s spin (-3 at coefficient 3), z at its upper bound 2 (-2 at
  // coefficient -1), plus the offset 1: -4 in all.
  EXPECT_EQ(lower_bound_of(linear(env, {{x, 2.0}, {s, 3.0}, {z, -1.0}}, 1.0)), 0.0 - 3.0 - 2.0 + 1.0);
  Expression sq(env);
  sq.quadratic_part().entry(z.id(), z.id()) = 1.0;
  sq.quadratic_part().entry(x.id(), z.id()) = 2.0;
  // Each term is bounded on its own: z² gives at least 0, and 2·x·z reaches -6 at x = 1, z = -3.
  EXPECT_EQ(lower_bound_of(sq), 0.0 - 6.0);
  // u has no explicit bounds; this case gives 0 and the negated case gives minus infinity, so its
  // range is closed below at 0 and open above.
  EXPECT_EQ(lower_bound_of(linear(env, {{u, 1.0}})), 0.0);
  EXPECT_EQ(lower_bound_of(linear(env, {{u, -1.0}})), -std::numeric_limits<double>::infinity());
  // r's lower bound -1.5 times the coefficient 2 gives -3.
  EXPECT_EQ(lower_bound_of(linear(env, {{r, 2.0}})), -3.0);

  // Whole coefficients on binaries and integers with a whole offset give true; a fractional
  // coefficient, a fractional offset or a real variable each give false.
  EXPECT_TRUE(takes_whole_values(linear(env, {{x, 2.0}, {z, -1.0}, {u, 3.0}}, 4.0)));
  EXPECT_FALSE(takes_whole_values(linear(env, {{x, 0.5}})));
  EXPECT_FALSE(takes_whole_values(linear(env, {{x, 1.0}}, 0.5)));
  EXPECT_FALSE(takes_whole_values(linear(env, {{r, 1.0}})));
}

}  // namespace
}  // namespace ov::transform
