/*
 * Tests substitute, which replaces every occurrence of a target variable with an expression and
 * applies the type rules to the products that result. Also tests separate, which splits an
 * expression into the terms touching any listed variable and the rest. Failure cases check the
 * environment of the target, the replacement and the listed variables, and that a removed variable
 * met while rebuilding terms comes back as an error.
 */
#include <gtest/gtest.h>

#include "core/expression/expression.h"
#include "../expression/expression_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::dump;

class SubstituteTest : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");                   // 0
  Variable y = add_var(env, "y");                   // 1
  Variable z = add_var(env, "z");                   // 2
  Variable n = add_var(env, "n", Vtype::Integer);   // 3
  Variable m = add_var(env, "m", Vtype::Integer);   // 4

  Expression sum(std::initializer_list<Variable> vs, double offset = 0.0) {
    Expression e(env, offset);
    for (const auto& v : vs) EXPECT_TRUE(e.add_assign_var(v).ok());
    return e;
  }
};

TEST_F(SubstituteTest, Substitutions) {
  Expression zeros(env, 1.0);
  zeros.linear().add_term(0, 2.0);
  zeros.linear().add_term(1, 1.0);
  zeros.linear().add_term(1, -1.0);
  zeros.quadratic_part().entry(1, 2);
  zeros.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 0.0);

  Expression xy3(env, 2.0);
  xy3.quadratic_part().add_term(0, 1, 3.0);
  Expression nn5(env);
  nn5.quadratic_part().add_term(3, 3, 5.0);
  Expression cubic(env);
  cubic.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 2.0);
  cubic.linear().add_term(2, 1.0);

  struct Case {
    const char* name;
    const Expression& e;
    const Variable& target;
    Expression replacement;
    std::string dump;
  };
  // 5 n^2 with n = m + 1 gives 5 m^2 + 10 m + 5. With n = y + 1 and y binary, y^2 = y, so 5 (y + 2
  // y + 1) = 5 + 15 y. 2 x y z + z with y = n + 2 gives 2 x z n + 4 x z + z. In the first case,
  // entries whose bias is 0 vanish, including those holding z.
  const Case cases[] = {
      {"absent target drops zero entries", zeros, z, sum({y}), "c=1 | L 0:2 | - | -"},
      {"replacement holding the target", sum({x, y}), x, sum({x}, 1.0), "c=1 | L 0:1 1:1 | - | -"},
      {"binary pair collapses", xy3, x, sum({y}), "c=2 | L 1:3 | - | -"},
      {"integer square", nn5, n, sum({m}, 1.0), "c=5 | L 4:10 | Q 4*4:5 | -"},
      {"integer square into binary", nn5, n, sum({y}, 1.0), "c=5 | L 1:15 | - | -"},
      {"cubic term", cubic, y, sum({n}, 2.0), "c=0 | L 2:1 | Q 0*2:4 | H 0-2-3:2"},
      {"linear term scaled", sum({x, z}, 1.0), z, sum({n}, 3.0), "c=4 | L 0:1 3:1 | - | -"},
  };
  for (const auto& c : cases) {
    auto result = c.e.substitute(c.target, c.replacement);
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(dump(*result), c.dump) << c.name;
  }
}

TEST_F(SubstituteTest, SubstitutionFailures) {
  auto other = SharedEnvironment::new_empty();
  Variable foreign = add_var(other, "x");
  Variable gone = add_var(env, "gone");  // 5
  Expression e = sum({x, gone});
  Expression pair = Expression(env);
  // The pair x gone and the triple x y gone hold gone (id 5), so replacing x multiplies into terms
  // that also name the removed variable.
  pair.quadratic_part().add_term(x.id(), gone.id(), 1.0);
  Expression triple = Expression(env);
  triple.higher_order_part().add_term(std::vector<VarId>{x.id(), y.id(), gone.id()}, 1.0);
  env.remove_variable(gone);
  struct Case {
    const char* name;
    Result<Expression> result;
    const char* message;
  };
  const Case cases[] = {
      {"foreign target", e.substitute(foreign, sum({y})), "different environments encountered"},
      {"foreign replacement", e.substitute(x, Expression(other)), "different environments encountered"},
      {"removed target", e.substitute(gone, sum({y})), "variable does not exist: 5"},
      {"removed partner in a pair", pair.substitute(x, sum({y})), "variable does not exist: 5"},
      // The same failure inside a higher-order term is an error too, not a
      // broken invariant.
      {"removed factor in a cubic term", triple.substitute(x, sum({z})), "variable does not exist: 5"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    EXPECT_EQ(c.result.error().message(), c.message) << c.name;
  }
}

TEST_F(SubstituteTest, Separation) {
  // e = 4 + x y + y z + 2 n + 1.5 z n m, plus a zero x z entry.
  Expression e(env, 4.0);
  e.quadratic_part().add_term(0, 1, 1.0);
  e.quadratic_part().add_term(1, 2, 1.0);
  e.quadratic_part().entry(0, 2);  // zero: left out of both halves
  e.linear().add_term(3, 2.0);
  e.higher_order_part().add_term(std::vector<VarId>{2, 3, 4}, 1.5);
  struct Case {
    std::vector<Variable> listed;
    std::string first;
    std::string rest;
  };
  // The offset always stays in the rest. A term goes to the first half if any of its variables is
  // listed, so m takes the cubic and n takes both 2 n and the cubic. Repeats in the list change
  // nothing.
  const Case cases[] = {
      {{}, "c=0 | L | - | -", "c=4 | L 3:2 | Q 0*1:1 1*2:1 | H 2-3-4:1.5"},
      {{x}, "c=0 | L | Q 0*1:1 | -", "c=4 | L 3:2 | Q 1*2:1 | H 2-3-4:1.5"},
      {{m, x, m}, "c=0 | L | Q 0*1:1 | H 2-3-4:1.5", "c=4 | L 3:2 | Q 1*2:1 | -"},
      {{n}, "c=0 | L 3:2 | - | H 2-3-4:1.5", "c=4 | L | Q 0*1:1 1*2:1 | -"},
  };
  for (const auto& c : cases) {
    auto [first, rest] = e.separate(c.listed).expect();
    EXPECT_EQ(dump(first), c.first);
    EXPECT_EQ(dump(rest), c.rest);
  }
  Variable unused = add_var(env, "unused");
  std::vector<Variable> just_unused = {unused};
  // A listed variable that appears nowhere gives an empty first half.
  EXPECT_EQ(dump(e.separate(just_unused).expect().first), "c=0 | L | - | -");

  auto other = SharedEnvironment::new_empty();
  Variable foreign = add_var(other, "f");
  env.remove_variable(unused);
  // The environment check covers the whole list before any existence check, so the removed
  // `unused` (id 5) is never the error reported, in either order.
  for (const auto& listed : {std::vector<Variable>{unused, foreign}, std::vector<Variable>{foreign, unused}}) {
    EXPECT_EQ(e.separate(listed).error().message(), "different environments encountered");
  }
  std::vector<Variable> removed = {x, unused};
  // With one environment, the removed id 5 is what gets reported.
  EXPECT_EQ(e.separate(removed).error().message(), "variable does not exist: 5");
}

}  // namespace
}  // namespace ov
