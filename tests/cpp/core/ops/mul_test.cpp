/*
 * Tests the product rules for single factors: variable_product multiplies two variables by type,
 * multiply_key multiplies a variable into an existing factor list, and simplify_product reduces a
 * whole list. The fixture registers binary, spin, integer and real variables plus the inverted
 * partners of b and c. The invert tests check that a partner is made once and linked both ways,
 * and that invert is refused for the other types.
 */
#include "core/ops/mul.h"

#include <gtest/gtest.h>

#include "core/expression/expression.h"
#include "../expression/expression_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::expect_internal_failure;
using testing_support::removed_text;

class ProductTest : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable b = add_var(env, "b");                      // 0
  Variable c = add_var(env, "c");                      // 1
  Variable s = add_var(env, "s", Vtype::Spin);         // 2
  Variable t = add_var(env, "t", Vtype::Spin);         // 3
  Variable n = add_var(env, "n", Vtype::Integer);      // 4
  Variable r = add_var(env, "r", Vtype::Real);         // 5
  Variable nb = b.invert().expect();                   // 6
  Variable nc = c.invert().expect();                   // 7
};

// A binary or inverted binary times itself is itself, a spin times itself is the bias as a
// constant, and an integer or real squared stays a quadratic self-pair. A binary times its own
// inverse is 0, and distinct variables, b with ~c included, give a quadratic term.
TEST_F(ProductTest, TwoFactorProductsByType) {
  struct Case {
    Variable x;
    VarId y;
    ProductTerm expected;
  };
  const Case cases[] = {
      {b, b.id(), ProductTerm::linear(b.id(), 2.5)},
      {nb, nb.id(), ProductTerm::linear(nb.id(), 2.5)},
      {s, s.id(), ProductTerm::constant(2.5)},
      {n, n.id(), ProductTerm::quadratic(n.id(), n.id(), 2.5)},
      {r, r.id(), ProductTerm::quadratic(r.id(), r.id(), 2.5)},
      {b, nb.id(), ProductTerm::constant(0.0)},
      {nb, b.id(), ProductTerm::constant(0.0)},
      {s, t.id(), ProductTerm::quadratic(s.id(), t.id(), 2.5)},
      {b, nc.id(), ProductTerm::quadratic(b.id(), nc.id(), 2.5)},
      {b, c.id(), ProductTerm::quadratic(b.id(), c.id(), 2.5)},
      {n, r.id(), ProductTerm::quadratic(n.id(), r.id(), 2.5)},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(mul::variable_product(k.x, k.y, 2.5), k.expected) << k.expected.debug();
  }
}

TEST_F(ProductTest, FactorListsSimplifyByType) {
  struct Case {
    std::vector<VarId> list;  // the multiplying variable is the last
    ProductTerm expected;
  };
  const VarId B = b.id(), C = c.id(), S = s.id(), T = t.id(), N = n.id(), NB = nb.id();
  // Only the multiplier is checked against the key. With key S S, another S gives S; key B C times
  // B stays B C; meeting a partner zeroes the term. The repeated NB in {NB, NB} is kept, because C
  // meets neither factor.
  const Case cases[] = {
      {{S, T, S}, ProductTerm::linear(T, 1.5)},
      {{S, S, S}, ProductTerm::linear(S, 1.5)},
      {{S, S}, ProductTerm::constant(1.5)},
      {{B, C, B}, ProductTerm::quadratic(B, C, 1.5)},
      {{N, N, N}, ProductTerm::higher_order({N, N, N}, 1.5)},
      {{NB, NB, C}, ProductTerm::higher_order({NB, NB, C}, 1.5)},
      {{B, C, NB}, ProductTerm::constant(0.0)},
      {{NB, S, B}, ProductTerm::constant(0.0)},
      {{B, C, S, N}, ProductTerm::higher_order({B, C, S, N}, 1.5)},
  };
  for (const auto& k : cases) {
    // The key is every entry but the last, and the last entry is the multiplier.
    std::vector<VarId> factors(k.list.begin(), k.list.end() - 1);
    EXPECT_EQ(mul::multiply_key(Variable(env, k.list.back()), factors, 1.5), k.expected) << k.expected.debug();
  }
  // Many distinct factors go through the table's index.
  std::vector<VarId> many;
  for (int i = 0; i < 40; ++i) many.push_back(add_var(env, ("v" + std::to_string(i)).c_str()).id());
  // many[3] is repeated, and the repeat collapses, leaving 40 factors.
  many.push_back(many[3]);
  auto simplified = mul::simplify_product(many, *env.read());
  ASSERT_TRUE(simplified.has_value());
  EXPECT_EQ(simplified->size(), 40u);
}

TEST_F(ProductTest, RemovedFactorIsAnInternalFailure) {
  // gone takes id 8, after the fixture's eight variables.
  Variable gone = add_var(env, "gone", Vtype::Integer);
  env.remove_variable(gone);
  expect_internal_failure([&] { (void)mul::variable_product(n, gone.id(), 1.0); }, removed_text(gone.id()));
  expect_internal_failure([&] { (void)mul::multiply_key(n, {gone.id(), n.id()}, 1.0); }, removed_text(gone.id()));
  EXPECT_EQ(env.num_variables(), 8u);  // the lock was released
}

// x is id 0 and ~x is id 1. Asking again, or inverting the partner, returns the existing ids
// without adding variables.
TEST(InvertTest, PartnerIsCreatedOnceAndLinkedBothWays) {
  auto env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable nx = x.invert().expect();
  EXPECT_EQ(env.num_variables(), 2u);
  EXPECT_EQ(nx.name().expect(), "~x");
  EXPECT_EQ(nx.vtype().expect(), Vtype::InvertedBinary);
  EXPECT_EQ(x.invert().expect().id(), nx.id());
  EXPECT_EQ(env.num_variables(), 2u);
  EXPECT_EQ(nx.invert().expect().id(), x.id());

  // A removed partner is not recreated: the handle names the removed id.
  env.remove_variable(nx);
  Variable again = x.invert().expect();
  EXPECT_EQ(again.id(), nx.id());
  EXPECT_EQ(again.name().error().message(), "variable does not exist: 1");
  EXPECT_EQ(env.num_variables(), 1u);
}

TEST(InvertTest, Failures) {
  auto env = SharedEnvironment::new_empty();
  struct Case {
    Vtype vtype;
    const char* message;
  };
  // Spin, integer and real variables have no inverse. No refusal adds a variable, so the count
  // stays at the three created.
  const Case cases[] = {{Vtype::Spin, "unsupported operation: not"},
                        {Vtype::Integer, "unsupported operation: not"},
                        {Vtype::Real, "unsupported operation: not"}};
  int i = 0;
  for (const auto& k : cases) {
    Variable v = add_var(env, ("v" + std::to_string(i++)).c_str(), k.vtype);
    auto result = v.invert();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), k.message);
  }
  EXPECT_EQ(env.num_variables(), 3u);

  Variable gone = add_var(env, "gone");
  env.remove_variable(gone);
  // gone takes id 3, after v0 to v2.
  EXPECT_EQ(gone.invert().error().message(), "variable does not exist: 3");
}

}  // namespace
}  // namespace ov
