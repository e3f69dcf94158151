/*
 * Tests the arithmetic of expressions over a shared variable environment: in-place and
 * value-returning sums, differences, scalar and variable products, powers, negation and raw
 * product terms. A fixture registers seven variables of mixed types. Its helpers build sums and
 * products through the public add and multiply calls, and each result is compared through `dump`,
 * which prints the offset, linear, quadratic and higher-order parts. Failure cases check both the
 * error message and, where an operand is changed in place, that it was left as it was. A reference
 * product written out term by term checks that large products add every entry in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/expression/expression.h"
#include "core/ops/mul.h"
#include "../expression/expression_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::dump;
using testing_support::expect_internal_failure;
using testing_support::removed_text;

// Used as an offset and as a scale factor to show how infinity and NaN spread through scaling and
// repeated products.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class ArithmeticTest : public ::testing::Test {
 protected:
  // A fresh environment per test, so ids restart at 0 in every test, and the next variable made by
  // add_var or invert gets id 7.
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");                   // 0
  Variable y = add_var(env, "y");                   // 1
  Variable s = add_var(env, "s", Vtype::Spin);      // 2
  Variable t = add_var(env, "t", Vtype::Spin);      // 3
  Variable n = add_var(env, "n", Vtype::Integer);   // 4
  Variable r = add_var(env, "r", Vtype::Real);      // 5
  Variable u = add_var(env, "u", Vtype::Spin);      // 6

  Expression var(const Variable& v) { return Expression(env).add_var_owned(v).expect(); }
  // Adds each variable with bias 1 on top of `offset`, so repeating a variable raises its bias. A
  // failed add marks the test failed but the loop goes on.
  Expression sum(std::initializer_list<Variable> vs, double offset = 0.0) {
    Expression e(env, offset);
    for (const auto& v : vs) EXPECT_TRUE(e.add_assign_var(v).ok());
    return e;
  }
  // Starts from the constant 1 and multiplies in each variable, so the type rules apply at every
  // step; product({x, y, s}) ends as the cubic x y s.
  Expression product(std::initializer_list<Variable> vs) {
    Expression e(env, 1.0);
    for (const auto& v : vs) EXPECT_TRUE(e.mul_assign_var(v).ok());
    return e;
  }
};

// Every call must fail its check and leave `e` exactly as `before`. `e` has a constant, a linear
// and a quadratic part, and the same `e` runs through all cases, so any partial change from one
// case would also show in the next.
TEST_F(ArithmeticTest, ChecksRunBeforeAnyChange) {
  auto other = SharedEnvironment::new_empty();
  Variable foreign = add_var(other, "x");
  // A variable with x's id in a deep clone of the environment still counts as coming from a
  // different environment, so operands are not matched by id alone.
  auto copy_env = env.deep_clone();
  Variable copied = Variable(copy_env, x.id());
  // `gone` takes id 7, after the fixture's seven variables, which is the id the messages name.
  Variable gone = add_var(env, "gone");
  env.remove_variable(gone);

  Expression e = sum({x}, 1.0);
  e.quadratic_part().add_term(0, 1, 2.0);
  const std::string before = dump(e);
  struct Case {
    const char* name;
    std::function<Status(Expression&)> op;
    const char* message;
  };
  const Case cases[] = {
      {"+ foreign", [&](Expression& e) { return e.add_assign_var(foreign); }, "different environments encountered"},
      {"+ copy", [&](Expression& e) { return e.add_assign_var(copied); }, "different environments encountered"},
      {"+ removed", [&](Expression& e) { return e.add_assign_var(gone); }, "variable does not exist: 7"},
      {"- removed", [&](Expression& e) { return e.sub_assign_var(gone); }, "variable does not exist: 7"},
      {"* removed", [&](Expression& e) { return e.mul_assign_var(gone); }, "variable does not exist: 7"},
      {"* foreign", [&](Expression& e) { return e.mul_assign_var(foreign); }, "different environments encountered"},
      {"+= expr", [&](Expression& e) { return e.add_assign(Expression(other)); }, "different environments encountered"},
      {"-= expr", [&](Expression& e) { return e.sub_assign(Expression(other)); }, "different environments encountered"},
      {"*= expr", [&](Expression& e) { return e.mul_assign(Expression(other)); }, "different environments encountered"},
  };
  for (const auto& c : cases) {
    Status st = c.op(e);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().message(), c.message) << c.name;
    EXPECT_EQ(dump(e), before) << c.name;
  }
}

// Each case calls a Variable method directly. x - x keeps an explicit 0 entry, while 0 * x leaves
// no linear entry at all, and x + -0.0 prints an offset of 0, not -0. x * x and x ** 2 give x
// back, s * s is the constant 1, n ** 2 stays a quadratic self-pair 4*4, and n ** 3 becomes the
// higher-order key 4-4-4.
TEST_F(ArithmeticTest, VariableOperations) {
  struct Case {
    const char* name;
    Result<Expression> result;
    std::string dump;
  };
  const Case cases[] = {
      {"x + 2", x.add_scalar(2), "c=2 | L 0:1 | - | -"},
      {"x + -0", x.add_scalar(-0.0), "c=0 | L 0:1 | - | -"},
      {"x - 2", x.sub_scalar(2), "c=-2 | L 0:1 | - | -"},
      {"3 * x", x.mul_scalar(3), "c=0 | L 0:3 | - | -"},
      {"0 * x", x.mul_scalar(0), "c=0 | L | - | -"},
      {"5u * x", x.mul_unsigned(5), "c=0 | L 0:5 | - | -"},
      {"-x", x.neg(), "c=0 | L 0:-1 | - | -"},
      {"x + y", x.add_var(y), "c=0 | L 0:1 1:1 | - | -"},
      {"x + x", x.add_var(x), "c=0 | L 0:2 | - | -"},
      {"x - x", x.sub_var(x), "c=0 | L 0:0 | - | -"},
      {"x * y", x.mul_var(y), "c=0 | L | Q 0*1:1 | -"},
      {"x * x", x.mul_var(x), "c=0 | L 0:1 | - | -"},
      {"s * s", s.mul_var(s), "c=1 | L | - | -"},
      {"x ** 0", x.pow(0), "c=1 | L | - | -"},
      {"x ** 1", x.pow(1), "c=0 | L 0:1 | - | -"},
      {"x ** 2", x.pow(2), "c=0 | L 0:1 | - | -"},
      {"s ** 2", s.pow(2), "c=1 | L | - | -"},
      {"n ** 2", n.pow(2), "c=0 | L | Q 4*4:1 | -"},
      {"r ** 2", r.pow(2), "c=0 | L | Q 5*5:1 | -"},
      {"n ** 3", n.pow(3), "c=0 | L | - | H 4-4-4:1"},
      {"x - (y + 1)", x.sub_expr(sum({y}, 1.0)), "c=-1 | L 0:1 1:-1 | - | -"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.result.ok()) << c.name;
    EXPECT_EQ(dump(*c.result), c.dump) << c.name;
  }
  // x times its inverse ~x, created here as id 7, is the constant 0, so every part comes out
  // empty.
  EXPECT_EQ(dump(x.mul_var(x.invert().expect()).expect()), "c=0 | L | - | -");
}

// Shows which check wins when two would fail. An environment mismatch is reported before a missing
// variable, the left operand is checked before the right (7 before 8), and even pow(0), whose
// answer would be the constant 1, still checks that the variable exists.
TEST_F(ArithmeticTest, VariableOperationFailuresInOrder) {
  auto other = SharedEnvironment::new_empty();
  Variable foreign = add_var(other, "f");
  Variable gone = add_var(env, "gone");
  Variable gone2 = add_var(env, "gone2");
  env.remove_variable(gone);
  env.remove_variable(gone2);
  struct Case {
    const char* name;
    Result<Expression> result;
    const char* message;
  };
  const Case cases[] = {
      {"removed + foreign", gone.add_var(foreign), "different environments encountered"},
      {"removed * removed", gone.mul_var(gone2), "variable does not exist: 7"},
      {"x - removed", x.sub_var(gone2), "variable does not exist: 8"},
      {"removed ** 0", gone.pow(0), "variable does not exist: 7"},
      {"removed + 1", gone.add_scalar(1), "variable does not exist: 7"},
      {"-removed", gone.neg(), "variable does not exist: 7"},
      {"removed - e", gone.sub_expr(Expression(env)), "variable does not exist: 7"},
      {"x - foreign e", x.sub_expr(Expression(other)), "different environments encountered"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    EXPECT_EQ(c.result.error().message(), c.message) << c.name;
  }
}

// Merging differs by part. A quadratic part added into an expression with none is taken whole,
// zero 0*1 entry included. Added into one that already has a quadratic part, that zero entry is
// skipped. Higher-order merging keeps the zero 3-4-5 entry, and linear entries that cancel stay at
// 0.
TEST_F(ArithmeticTest, SumsKeepOrSkipZeroEntriesByPart) {
  Expression with_q = sum({x});
  with_q.quadratic_part().entry(0, 1);  // a zero entry
  with_q.quadratic_part().add_term(1, 2, 3.0);
  Expression plain = sum({y}, 1.0);
  ASSERT_TRUE(plain.add_assign(with_q).ok());
  EXPECT_EQ(dump(plain), "c=1 | L 0:1 1:1 | Q 0*1:0 1*2:3 | -");  // copied whole
  Expression other_q = sum({});
  other_q.quadratic_part().add_term(3, 4, 1.0);
  ASSERT_TRUE(other_q.add_assign(with_q).ok());
  EXPECT_EQ(dump(other_q), "c=0 | L 0:1 | Q 1*2:3 3*4:1 | -");  // zero entry skipped

  Expression h1(env), h2(env);
  h1.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 1.0);
  h2.higher_order_part().add_term(std::vector<VarId>{3, 4, 5}, 0.0);
  h2.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 2.0);
  ASSERT_TRUE(h1.add_assign(h2).ok());
  // The shared key 0-1-2 sums 1 + 2 = 3.
  EXPECT_EQ(dump(h1), "c=0 | L | - | H 0-1-2:3 3-4-5:0");

  // (x + y + 2) - (y + 1) gives offset 1 and leaves y's entry at 0 rather than removing it.
  Expression diff = sum({x, y}, 2.0);
  ASSERT_TRUE(diff.sub_assign(sum({y}, 1.0)).ok());
  EXPECT_EQ(dump(diff), "c=1 | L 0:1 1:0 | - | -");
}

// With an infinite offset, scaling by 0 gives a NaN offset (inf * 0), clears the linear entries
// and leaves the quadratic and higher-order parts present but empty. Scaling by NaN or by 2 keeps
// every entry and scales it.
TEST_F(ArithmeticTest, ScalarProductsAndNegation) {
  Expression e = sum({x}, kInf);
  e.quadratic_part().add_term(0, 1, 2.0);
  e.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 3.0);
  Expression zero = e.mul_scalar(0.0);
  EXPECT_EQ(dump(zero), "c=NaN | L | Q | H");
  // Scaling by -0.0 gives an offset of 0 * -0.0 = -0 and again no linear entries.
  EXPECT_EQ(dump(sum({x}).mul_scalar(-0.0)), "c=-0 | L | - | -");
  EXPECT_EQ(dump(e.mul_scalar(kNaN)), "c=NaN | L 0:NaN | Q 0*1:NaN | H 0-1-2:NaN");
  EXPECT_EQ(dump(e.mul_scalar(2)), "c=inf | L 0:2 | Q 0*1:4 | H 0-1-2:6");

  Expression z = sum({x, y});
  ASSERT_TRUE(z.sub_assign_var(y).ok());
  // Negation keeps the cancelled y entry and turns both it and the zero offset into -0.
  EXPECT_EQ(dump(z.neg()), "c=-0 | L 0:-1 1:-0 | - | -");
  EXPECT_EQ(dump(Expression(env).neg()), "c=-0 | L | - | -");
}

// (s + 1)^2 = s^2 + 2 s + 1 = 2 + 2 s, since a spin squared is 1. (x + 1) * ~x = x ~x + ~x = ~x,
// since a variable times its inverse is 0. (2 n + 1)(n - 1) = 2 n^2 - n - 1, with n's square kept
// as a quadratic self-pair.
TEST_F(ArithmeticTest, ProductsFollowTypeRules) {
  struct Case {
    const char* name;
    Result<Expression> result;
    std::string dump;
  };
  Expression xyz = product({x, y, s});
  Expression w_abc = sum({n});
  // w_abc is n + r t u. r, t and u are ids 5, 3 and 6, so the cubic prints as 3-5-6.
  ASSERT_TRUE(w_abc.add_assign(product({r, t, u})).ok());
  Expression stu = product({s, t, u});
  // (x y s)(n + r t u) gives x y s n and x y s r t u. The r t u term itself also appears, as an
  // entry with bias 0.
  const Case cases[] = {
      {"(x + y) ** 2", sum({x, y}).pow(2), "c=0 | L 0:1 1:1 | Q 0*1:2 | -"},
      {"(s + 1) ** 2", sum({s}, 1.0).pow(2), "c=2 | L 2:2 | - | -"},
      {"(x + 1) * ~x", sum({x}, 1.0).mul_var(x.invert().expect()), "c=0 | L 7:1 | - | -"},
      {"e ** 0", sum({x}, 3.0).pow(0), "c=1 | L | - | -"},
      {"zero ** 0", Expression(env).pow(0), "c=1 | L | - | -"},
      {"e ** 1", sum({x}, 3.0).pow(1), "c=3 | L 0:1 | - | -"},
      {"(x y s) * (n + r t u)", xyz.mul(w_abc), "c=0 | L | - | H 0-1-2-4:1 3-5-6:0 0-1-2-3-5-6:1"},
      {"(s t u) ** 2", stu.pow(2), "c=1 | L | - | -"},
      {"(2 n + 1) * (n - 1)", sum({n, n}, 1.0).mul(sum({n}, -1.0)), "c=-1 | L 4:-1 | Q 4*4:2 | -"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.result.ok()) << c.name;
    EXPECT_EQ(dump(*c.result), c.dump) << c.name;
  }
}

// Zero-bias terms in the first batch store nothing and create no part, leaving only the constant.
// Once 0-1-2 with bias 2 creates the higher-order part, the zero-bias 0-1-3 term is stored in it.
// Ids are put in ascending order, so quadratic (1, 0) and (0, 1) both land on 0*1 and sum to 2.
TEST_F(ArithmeticTest, ProductTermsCreatePartsOnlyForNonZeroBiases) {
  Expression e(env);
  e.add_product_terms({ProductTerm::quadratic(1, 0, 0.0), ProductTerm::higher_order({2, 1, 0}, 0.0),
                       ProductTerm::linear(3, 0.0), ProductTerm::constant(1.0)});
  EXPECT_EQ(dump(e), "c=1 | L | - | -");
  e.add_product_terms({ProductTerm::higher_order({2, 1, 0}, 2.0), ProductTerm::higher_order({3, 1, 0}, 0.0),
                       ProductTerm::quadratic(1, 0, 1.0), ProductTerm::quadratic(0, 1, 1.0)});
  EXPECT_EQ(dump(e), "c=1 | L | Q 0*1:2 | H 0-1-2:2 0-1-3:0");
}

// One operand used on both sides works on a copy of it.
TEST_F(ArithmeticTest, OperandUsedOnBothSides) {
  // `e` has all four parts, so each in-place operation is exercised on every part at once.
  Expression e = sum({x, n}, 1.0);
  e.quadratic_part().add_term(0, 4, 2.0);
  e.higher_order_part().add_term(std::vector<VarId>{0, 1, 4}, 1.0);
  Expression expected_sum = e.add(e.clone()).expect();
  Expression expected_product = e.mul(e.clone()).expect();
  Expression a = e, m = e, d = e;
  ASSERT_TRUE(a.add_assign(a).ok());
  ASSERT_TRUE(m.mul_assign(m).ok());
  ASSERT_TRUE(d.sub_assign(d).ok());
  EXPECT_TRUE(Expression::identical(a, expected_sum));
  EXPECT_TRUE(Expression::identical(m, expected_product));
  // Subtracting an expression from itself cancels every entry to 0 but keeps each one, in every
  // part.
  EXPECT_EQ(dump(d), "c=0 | L 0:0 4:0 | Q 0*4:0 | H 0-1-4:0");
}

// Huge powers end early only where the repeated product has settled, and the
// result is the one every single product would have produced.
TEST_F(ArithmeticTest, PowersMatchRepeatedProducts) {
  struct Case {
    const char* name;
    Expression base;
    std::uint64_t n;
  };
  Expression two_s = sum({s, s});
  const Case cases[] = {
      {"(2 s) ** 1500", two_s, 1500},
      {"(2 s) ** 1501", two_s, 1501},
      {"(s + t + 1) ** 9", sum({s, t}, 1.0), 9},
      {"(x + y) ** 1200", sum({x, y}), 1200},
      {"(0.5 x) ** 1100", sum({x}).mul_scalar(0.5), 1100},
      {"(s t u) ** 7", product({s, t, u}), 7},
      {"(n + 1) ** 5", sum({n}, 1.0), 5},
  };
  for (const auto& c : cases) {
    // The reference is built from n - 1 in-place products with the base, so (2 s) ** 1500 runs
    // 1499 products. The power must match it under `identical`, not just print the same.
    Expression expected = c.base;
    for (std::uint64_t i = 1; i < c.n; ++i) ASSERT_TRUE(expected.mul_assign(c.base).ok());
    EXPECT_TRUE(Expression::identical(c.base.pow(c.n).expect(), expected)) << c.name;
  }
  Expression by_var = var(s);
  // Multiplying s in 1000 more times gives s ** 1001, which the spin rules reduce to s.
  for (int i = 1; i < 1001; ++i) ASSERT_TRUE(by_var.mul_assign_var(s).ok());
  EXPECT_TRUE(Expression::identical(s.pow(1001).expect(), by_var));

  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  // With the largest 64-bit exponent, x stays x since x * x = x, s to an odd power is s, and s to
  // an even power is the constant 1.
  EXPECT_EQ(dump(x.pow(kHuge).expect()), "c=0 | L 0:1 | - | -");
  EXPECT_EQ(dump(s.pow(kHuge).expect()), "c=0 | L 2:1 | - | -");
  EXPECT_EQ(dump(s.pow(kHuge - 1).expect()), "c=1 | L | - | -");
  // The pair's bias overflows, and inf times f's offset 0 is NaN.
  EXPECT_EQ(dump(sum({x, y}).pow(kHuge).expect()), "c=0 | L 0:1 1:1 | Q 0*1:NaN | -");
  // (s + 1)^2 = 2 (s + 1), so the coefficients double at each step and pass the largest double to
  // inf.
  EXPECT_EQ(dump(sum({s}, 1.0).pow(kHuge).expect()), "c=inf | L 2:inf | - | -");
}

// `gone`, id 7 and integer, stays inside `e` after removal. A product that must read its record
// fails as an internal failure rather than as a returned error.
TEST_F(ArithmeticTest, ProductReachingARemovedVariableIsAnInternalFailure) {
  Variable gone = add_var(env, "gone", Vtype::Integer);
  Expression e = sum({gone, x});
  env.remove_variable(gone);
  // Sums pass it unnoticed.
  ASSERT_TRUE(e.add_assign(sum({y})).ok());
  // Multiplying by n needs gone's record, so this aborts with the removed-variable text.
  expect_internal_failure([&] { (void)e.mul_var(n); }, removed_text(gone.id()));
  // Only a binary partner test reads the left factor's record.
  EXPECT_TRUE(e.mul(sum({n})).ok());
  expect_internal_failure([&] { (void)e.mul(sum({y})); }, removed_text(gone.id()));
  // After the failures the environment still responds and holds the fixture's seven variables.
  EXPECT_EQ(env.num_variables(), 7u);
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// e * f term by term as the product rules state it, for an f with a linear
// part only: e times f's offset, then f's linear terms, then every pair.
Expression reference_product(const Expression& e, const Expression& f) {
  Expression acc(e.env());
  const double ce = e.offset(), cf = f.offset();
  // Terms are added one at a time in a fixed order because floating-point sums depend on order,
  // and the test compares results with `identical`.
  acc.add_product_term(ProductTerm::constant(ce * cf));
  for (const auto& t : e.linear().biases()) acc.add_product_term(ProductTerm::linear(t.idx, t.bias * cf));
  if (e.quadratic()) {
    e.quadratic()->for_each(
        [&](VarId u, VarId v, double q) { acc.add_product_term(ProductTerm::quadratic(u, v, q * cf)); });
  }
  for (const auto& t : f.linear().biases()) acc.add_product_term(ProductTerm::linear(t.idx, t.bias * ce));
  for (const auto& a : e.linear().biases()) {
    for (const auto& b : f.linear().biases()) {
      // variable_product applies the type rules to a * b with b's bias, then a's bias scales the
      // resulting term.
      ProductTerm t = mul::variable_product(Variable(e.env(), a.idx), b.idx, b.bias);
      t.bias *= a.bias;
      acc.add_product_term(t);
    }
  }
  if (e.quadratic()) {
    for (const auto& b : f.linear().biases()) {
      e.quadratic()->for_each([&](VarId u, VarId v, double q) {
        // multiply_key multiplies b into the pair's key, so a factor already in the pair, or b's
        // partner, can reduce the term.
        ProductTerm t = mul::multiply_key(Variable(e.env(), b.idx), {u, v}, q);
        t.bias *= b.bias;
        acc.add_product_term(t);
      });
    }
  }
  return acc;
}

// Large linear products take a bucketed path; it must sum every entry in the
// same order as the term-by-term product.
TEST(LargeProductTest, MatchesTermByTermProduct) {
  auto env = SharedEnvironment::new_empty();
  const Vtype kinds[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real, Vtype::Binary};
  std::vector<Variable> vars;
  // 120 variables cycle through the five types, so ids 0, 5, 10 and so on are binary.
  for (int i = 0; i < 120; ++i) {
    vars.push_back(env.add_variable("v" + std::to_string(i), kinds[i % 5], std::nullopt).expect());
  }
  // Each of those binary variables gets an inverted partner, ids 120 to 143, so products also meet
  // variable-and-inverse pairs.
  for (int i = 0; i < 120; i += 5) vars.push_back(vars[i].invert().expect());
  // The table mixes small, zero and ±1e16 biases so that any change in summation order would
  // change the rounded result. 0.0 and -0.0 both compare equal to 0.0 and take the zero branch.
  const double biases[] = {1.0, 0.1, -0.3, 0.0, 1e16, -1e16, 0.7, -0.0, 3.3};
  auto make = [&](int start, int step, double offset) {
    Expression e(env, offset);
    // n counts entries taken, so biases cycle by position within the expression, not by id.
    for (std::size_t k = start, n = 0; k < vars.size(); k += step, ++n) {
      double b = biases[n % 9];
      // A zero bias is written as +1 then -1, so the variable still has an entry, with value 0.
      if (b == 0.0) {
        e.linear().add_term(vars[k].id(), 1.0);
        e.linear().add_term(vars[k].id(), -1.0);
      } else {
        e.linear().add_term(vars[k].id(), b);
      }
    }
    return e;
  };
  Expression e = make(0, 1, 0.5);
  e.quadratic_part().add_term(vars[3].id(), vars[40].id(), 2.0);
  e.quadratic_part().add_term(vars[0].id(), vars[1].id(), -1.0);
  // The right operands cover all variables with a nonzero offset, every other id with a zero
  // offset, the upper ids including all inverted partners, and e itself.
  const Expression rights[] = {make(0, 1, 2.0), make(1, 2, 0.0), make(60, 1, -1.0), e.clone()};
  for (const Expression& f : rights) {
    // plain_f keeps only f's offset and linear entries, because reference_product handles a right
    // side with linear terms only. append_sorted is fed the entries in the order biases() yields
    // them.
    Expression plain_f(env, f.offset());
    for (const auto& t : f.linear().biases()) plain_f.linear().append_sorted(t.idx, t.bias);
    Expression product = e.mul(plain_f).expect();
    Expression expected = reference_product(e, plain_f);
    // On a mismatch both dumps are printed, so the differing entry can be found.
    EXPECT_TRUE(Expression::identical(product, expected)) << dump(product) << "\n" << dump(expected);
  }
}

}  // namespace
}  // namespace ov
