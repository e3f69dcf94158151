/*
 * Checks the read-only queries of Expression over one shared environment of eight variables: the
 * variable walks and their first-appearance order, degree and part flags, single-bias reads,
 * failures on removed variables and the debug text. Further cases build expressions from a
 * row-major QUBO matrix and compare each instruction set and start alignment with a reference
 * built one entry at a time. The last cases cover the name-based, one-sided equal_contents, the
 * structural is_equal that ignores offsets, and deep_clone_many, which puts all copies into one
 * new environment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/expression/expression.h"
#include "expression_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::dump;
using testing_support::expect_internal_failure;
using testing_support::removed_text;

// Used where a NaN must make comparisons fail: neither equality relation accepts a NaN bias, and a
// NaN higher-order bias still counts toward degree.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps the input order and any repeats, so order checks compare plain ids.
std::vector<VarId> ids_of(const std::vector<Variable>& vars) {
  std::vector<VarId> out;
  for (const auto& v : vars) out.push_back(v.id());
  return out;
}

// Each test gets a fresh environment, and members initialize in declaration order, so x..w take
// ids 0..7 in the order written: x0 y1 z2 s3 n4 r5 u6 w7.
class ExpressionQueryTest : public ::testing::Test {
 protected:
  // Must stay above the variables, since each add_var reads env while it is being constructed.
  SharedEnvironment env = SharedEnvironment::new_empty();
  // ids 0 .. 7
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Variable z = add_var(env, "z");
  // Only s, n and r name a type; the others take the default, which the vtypes checks show to be
  // Binary.
  Variable s = add_var(env, "s", Vtype::Spin);
  Variable n = add_var(env, "n", Vtype::Integer);
  Variable r = add_var(env, "r", Vtype::Real);
  Variable u = add_var(env, "u");
  Variable w = add_var(env, "w");
};

TEST_F(ExpressionQueryTest, VariablesAndItemsInFirstAppearanceOrder) {
  Expression e(env, 3.0);
  e.linear().add_term(x.id(), 2.0);
  e.linear().add_term(y.id(), 1.0);
  e.linear().add_term(y.id(), -1.0);  // stays with bias 0.0
  // y stays a variable although its entry sums to 0.0.
  EXPECT_EQ(ids_of(e.variables()), (std::vector<VarId>{0, 1}));
  EXPECT_EQ(e.degree(), 1u);
  // Items list the linear terms and then the offset as an item with no variables; the zero-bias y
  // entry is not an item.
  auto items = e.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(ids_of(items[0].variables), std::vector<VarId>{0});
  EXPECT_EQ(items[0].bias, 2.0);
  EXPECT_TRUE(items[1].variables.empty());
  EXPECT_EQ(items[1].bias, 3.0);

  Expression f(env);
  f.quadratic_part().add_term(2, 5, 1.0);
  f.linear().add_term(7, 1.0);
  f.higher_order_part().add_term(std::vector<VarId>{6, 3, 0}, 1.0);
  // The walk visits linear ids first (7), then the quadratic pair (2, 5), then the higher-order
  // key in sorted order (0, 3, 6) although it was added as {6, 3, 0}.
  EXPECT_EQ(ids_of(f.variables()), (std::vector<VarId>{7, 2, 5, 0, 3, 6}));
  // Types in first-appearance order, each once: w and z are Binary, r is Real, x Binary, s Spin
  // and u Binary, which gives Binary, Real, Spin.
  EXPECT_EQ(f.vtypes(), (std::vector<Vtype>{Vtype::Binary, Vtype::Real, Vtype::Spin}));
  EXPECT_EQ(f.num_variables(), 6u);
  // r (id 5) appears only through the quadratic pair; n (id 4) appears nowhere.
  EXPECT_TRUE(f.contains_variable(r));
  EXPECT_FALSE(f.contains_variable(n));
}

TEST_F(ExpressionQueryTest, InvertedBinariesAreNotVariablesButAreItems) {
  Variable nx = x.invert().expect();
  Expression e(env);
  e.linear().add_term(nx.id(), 1.0);
  // The inverted binary is left out of the variable walk and its count, yet items keep its term
  // and degree counts it.
  EXPECT_TRUE(e.variables().empty());
  EXPECT_EQ(e.num_variables(), 0u);
  EXPECT_FALSE(e.contains_variable(nx));
  ASSERT_EQ(e.items().size(), 1u);
  EXPECT_EQ(e.items()[0].variables[0].id(), nx.id());
  EXPECT_EQ(e.degree(), 1u);
}

// Every case starts from offset 1.0, so degree 0 means the expression is only that constant.
TEST_F(ExpressionQueryTest, DegreeAndPartFlags) {
  struct Case {
    const char* name;
    std::function<void(Expression&)> build;
    std::uint64_t degree;
    bool has_quadratic;
    bool has_higher_order;
  };
  const Case cases[] = {
      {"offset only", [](Expression&) {}, 0, false, false},
      {"zero linear entry",
       [](Expression& e) {
         e.linear().add_term(1, 1.0);
         e.linear().add_term(1, -1.0);
       },
       1, false, false},
      {"quadratic", [](Expression& e) { e.quadratic_part().add_term(0, 1, 1.0); }, 2, true, false},
      {"empty present quadratic",
       [](Expression& e) {
         e.quadratic_part().add_term(0, 1, 1.0);
         // Scaling by 0.0 empties the quadratic part while the part itself stays present;
         // has_quadratic and degree follow its entries, not its presence.
         e.quadratic()->scale(0.0);
         e.linear().add_term(2, 1.0);
       },
       1, false, false},
      // Higher-order biases that cancel in a sum still count: a cubic
      // expression must never pass for a quadratic one.
      {"cancelling cubic terms",
       [](Expression& e) {
         e.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 1.0);
         e.higher_order_part().add_term(std::vector<VarId>{3, 4, 5}, -1.0);
       },
       3, false, true},
      {"only zero higher-order entries",
       [](Expression& e) {
         // With degree 2 expected, this 0.0 entry must not make the expression count as higher
         // order.
         e.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 0.0);
         e.quadratic_part().add_term(0, 1, 1.0);
       },
       2, true, false},
      {"NaN higher-order bias",
       [](Expression& e) { e.higher_order_part().add_term(std::vector<VarId>{0, 1, 2, 3}, kNaN); }, 4, false,
       true},
  };
  for (const auto& c : cases) {
    Expression e(env, 1.0);
    c.build(e);
    EXPECT_EQ(e.degree(), c.degree) << c.name;
    // is_constant must agree with degree 0 in every case.
    EXPECT_EQ(e.is_constant(), c.degree == 0) << c.name;
    EXPECT_EQ(e.has_quadratic(), c.has_quadratic) << c.name;
    EXPECT_EQ(e.has_higher_order(), c.has_higher_order) << c.name;
  }
  // Both cubic entries remain as separate items although their biases sum to zero.
  Expression cancelling(env);
  cancelling.higher_order_part().add_term(std::vector<VarId>{0, 1, 2}, 1.0);
  cancelling.higher_order_part().add_term(std::vector<VarId>{3, 4, 5}, -1.0);
  EXPECT_EQ(cancelling.items().size(), 2u);
}

TEST_F(ExpressionQueryTest, SingleBiasesReadInAnyOrder) {
  Expression e(env);
  // Stored under the pair whatever order its ids are given in, so both read orders find 1.5.
  e.quadratic_part().add_term(5, 2, 1.5);
  // The key is the sorted id list with repeats kept: {3, 1, 3} reads it back, while {3, 1} is
  // another key and reads 0.0.
  e.higher_order_part().add_term(std::vector<VarId>{1, 3, 3}, 2.5);
  EXPECT_EQ(e.get_quadratic(2, 5), 1.5);
  EXPECT_EQ(e.get_quadratic(5, 2), 1.5);
  EXPECT_EQ(e.get_quadratic(1, 2), 0.0);
  EXPECT_EQ(e.get_higher_order(std::vector<VarId>{3, 1, 3}), 2.5);
  EXPECT_EQ(e.get_higher_order(std::vector<VarId>{3, 1}), 0.0);
  // Id 5 is only in the quadratic part, so its linear read is 0.0.
  EXPECT_EQ(e.get_linear(5), 0.0);
  // With no quadratic part at all, the read gives 0.0.
  EXPECT_EQ(Expression(env).get_quadratic(2, 5), 0.0);
}

TEST_F(ExpressionQueryTest, RemovedVariableIsAnInternalFailureOfTheWalks) {
  Expression e(env);
  e.linear().add_term(z.id(), 1.0);
  // The expression still holds z's id after z leaves the environment.
  env.remove_variable(z);
  // Each walk that resolves ids through the environment fails and names the removed id.
  expect_internal_failure([&] { (void)e.variables(); }, removed_text(z.id()));
  expect_internal_failure([&] { (void)e.num_variables(); }, removed_text(z.id()));
  expect_internal_failure([&] { (void)e.debug(); }, removed_text(z.id()));
  // The lock was given back on the way out.
  EXPECT_EQ(env.num_variables(), 7u);
  // items still answers after the removal and gives the one linear term.
  EXPECT_EQ(e.items().size(), 1u);
}

// The seen ids are tracked one way in an environment not much larger than
// the expression and another in one far larger: both must give the same
// order, and fail at the same removed variable.
class ExpressionQueryInLargeEnvironment : public ExpressionQueryTest,
                                          public ::testing::WithParamInterface<int> {};

TEST_P(ExpressionQueryInLargeEnvironment, OrderAndRemovalFailureDoNotDependOnTheEnvironmentSize) {
  // The pads take ids from 8 up, so with 5000 of them the environment dwarfs the expression's ids.
  for (int i = 0; i < GetParam(); ++i) env.add_variable("pad" + std::to_string(i), Vtype::Binary, std::nullopt).expect();
  Variable nx = x.invert().expect();
  Expression f(env);
  f.quadratic_part().add_term(2, 5, 1.0);
  f.linear().add_term(7, 1.0);
  f.linear().add_term(nx.id(), 1.0);
  // Added after nx and 7, yet id 5 comes first: linear terms are walked by id.
  f.linear().add_term(5, 2.0);
  f.higher_order_part().add_term(std::vector<VarId>{6, 3, 0, 7}, 1.0);
  // Linear terms by id, the inverted binary left out, repeats once.
  EXPECT_EQ(ids_of(f.variables()), (std::vector<VarId>{5, 7, 2, 0, 3, 6}));
  // r Real, w Binary, z Binary, x Binary, s Spin, u Binary give Real, Binary, Spin.
  EXPECT_EQ(f.vtypes(), (std::vector<Vtype>{Vtype::Real, Vtype::Binary, Vtype::Spin}));
  env.remove_variable(s);
  env.remove_variable(u);  // met later in the walk than s
  // s (id 3) is met in the higher-order key before u (id 6), so the failure names s at both sizes.
  expect_internal_failure([&] { (void)f.variables(); }, removed_text(s.id()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExpressionQueryInLargeEnvironment, ::testing::Values(0, 5000));

TEST_F(ExpressionQueryTest, DebugText) {
  Expression e(env, 1.5);
  e.linear().add_term(x.id(), 2.0);
  e.quadratic_part().add_term(y.id(), x.id(), -3.0);
  e.higher_order_part().add_term(std::vector<VarId>{2, 1, 0}, 0.5);
  // The pair (y, x) is stored under the lower id 0 with neighbour 1; the higher-order key prints
  // as its sorted ids joined by dashes; num_vars counts the distinct ids 0, 1 and 2.
  std::string expected = "Expression { envidx: " + std::to_string(env.id()) +
                         ", offset: 1.5, linear: Linear { biases: [OneVarTerm { idx: 0, bias: 2.0 }] }, "
                         "quadratic: Some(Quadratic { adj: [TwoVarTerm { idx: 0, neighborhood: "
                         "Neighborhood([OneVarTerm { idx: 1, bias: -3.0 }]) }] }), "
                         "higher_order: Some(HigherOrder { entries: {\"0-1-2\": 0.5} }), num_vars: 3 }";
  EXPECT_EQ(e.debug(), expected);
  // Parts never created print as None, and an empty linear part as an empty list.
  EXPECT_EQ(Expression(env).debug(), "Expression { envidx: " + std::to_string(env.id()) +
                                         ", offset: 0.0, linear: Linear { biases: [] }, quadratic: None, "
                                         "higher_order: None, num_vars: 0 }");
}

// The diagonal goes to the linear part, and both cells of a pair are summed into one quadratic
// entry: {1, 2, 3, 4} gives L 0:1 1:4 and Q 0*1 = 2 + 3 = 5.
TEST(ExpressionCreationTest, FromQuboMatrix) {
  struct Case {
    std::vector<double> values;
    std::size_t n;
    std::optional<double> offset;
    std::string dump;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, 2, 5.0, "c=5 | L 0:1 1:4 | Q 0*1:5 | -"},
      {{0, 2, -2, 0}, 2, std::nullopt, "c=0 | L | Q | -"},
      {{}, 0, -0.0, "c=0 | L | Q | -"},
      {{1, 0, 0, 0, 0, 1, 0, 1, 0}, 3, 1.0, "c=1 | L 0:1 | Q 1*2:2 | -"},
  };
  for (const auto& c : cases) {
    auto env = SharedEnvironment::new_empty();
    Expression e = Expression::from_qubo_matrix(c.values, c.n, c.offset, env);
    EXPECT_EQ(dump(e), c.dump);
    // The offset never keeps a sign bit, even when -0.0 is passed.
    EXPECT_FALSE(std::signbit(e.offset()));
  }
  auto env = SharedEnvironment::new_empty();
  // Three values are too few for a 2 by 2 matrix; the failure reports the first index past the
  // end, 3.
  std::vector<double> three = {1, 2, 3};
  expect_internal_failure([&] { (void)Expression::from_qubo_matrix(three, 2, std::nullopt, env); },
                          "index out of bounds: the len is 3 but the index is 3");
}

// Rows are built in panels, densely filled or by their non-zero sums alone,
// by each instruction set's form; the result is that of one entry update per
// pair in row order, to the bit: NaN kept with its payload (the row's where
// both cells are NaN), sums of -0.0 or 0.0 left out.
TEST(ExpressionCreationTest, FromQuboMatrixAcrossRowBlocks) {
  struct Case {
    const char* what;
    std::size_t n;
    // Cell (i, j) of the matrix.
    double (*cell)(std::size_t i, std::size_t j, std::size_t n);
  };
  const Case cases[] = {
      {"dense, with a NaN, cancelling pairs and zero sums", 24,
       [](std::size_t i, std::size_t j, std::size_t n) {
         // A NaN in the upper cell only; the lower cell follows the pattern below.
         if ((i == 1 && j == 2)) return std::nan("5");
         // Both cells NaN, with different payloads and signs: the upper (row's) one must survive.
         if ((i == 4 && j == 19) || (i == 19 && j == 4)) return i < j ? std::nan("6") : -std::nan("7");
         // The pair cancels to 0.0 and makes no entry.
         if ((i == 3 && j == 12) || (i == 12 && j == 3)) return i < j ? 0.5 : -0.5;
         // A sum of -0.0 that makes no entry.
         if ((i == 9 && j == 17) || (i == 17 && j == 9)) return -0.0;
         if ((i == 7 && j == 8) || (i == 8 && j == 7)) return 0.0;
         // The other cells follow a modular pattern in -5..5 that includes zeros.
         return static_cast<double>(((i * n + j) * 37) % 11) - 5.0;
       }},
      // Sparse rows switch the build to non-zero sums; a dense row after
      // them switches it back, and a zero row in between makes no row.
      {"sparse rows, a zero row, then dense rows", 27,
       [](std::size_t i, std::size_t j, std::size_t n) {
         // Row and column 11 are all zero, so that row yields nothing.
         if (i == 11 || j == 11) return 0.0;
         // In the first 14 rows only cells next to the diagonal are non-zero, which makes those
         // rows sparse; rows from 14 on are dense.
         if (i < 14 && j < 14 && j != i + 1 && i != j + 1) return 0.0;
         return static_cast<double>(((i * n + j) * 13) % 7) - 2.0;
       }},
  };
  for (const auto& c : cases) {
    std::vector<double> values(c.n * c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
      for (std::size_t j = 0; j < c.n; ++j) values[i * c.n + j] = c.cell(i, j, c.n);
    }
    auto env = SharedEnvironment::new_empty();
    // Reference: one linear term per diagonal cell and one entry update per pair, in row order.
    Expression expected(env, 0.0);
    Quadratic& q = expected.quadratic_part();
    for (std::size_t i = 0; i < c.n; ++i) {
      expected.linear().add_term(static_cast<VarId>(i), values[i * c.n + i]);
      for (std::size_t j = i + 1; j < c.n; ++j) {
        // The row's NaN where both are (a quiet NaN passes as it is).
        const double up = values[i * c.n + j];
        // If only the lower cell is NaN, the sum carries it.
        const double d = std::isnan(up) ? up : up + values[j * c.n + i];
        // Sums of 0.0 or -0.0 make no entry.
        if (d != 0.0 || std::isnan(d)) q.entry(static_cast<VarId>(i), static_cast<VarId>(j)) += d;
      }
    }
    // Panels follow the cache lines of the matrix: each of the eight places
    // of its first cell within a line.
    std::vector<double> room(values.size() + 16);
    // Advances to the next multiple of eight doubles: if the address in doubles is 3 past one, it
    // moves 5 further.
    double* lined = room.data() + (8 - reinterpret_cast<std::uintptr_t>(room.data()) / sizeof(double) % 8) % 8;
    for (simd::Isa isa : simd::kIsas) {
      // Forms this CPU cannot run are skipped.
      if (!simd::cpu_runs(isa)) continue;
      for (std::size_t shift = 0; shift < 8; ++shift) {
        std::copy(values.begin(), values.end(), lined + shift);
        const Expression got = Expression::from_qubo_matrix(std::span<const double>(lined + shift, values.size()),
                                                            c.n, std::nullopt, env, isa);
        EXPECT_TRUE(Expression::identical(got, expected)) << c.what << ", " << simd::to_text(isa) << ", shift "
                                                          << shift << "\n" << dump(got) << "\n" << dump(expected);
      }
    }
  }
}

// Variables are matched by name across environments; every term and the offset of a must match in
// b, while extra terms of b are allowed, so a zero offset or missing term on a's side matches
// anything.
TEST(ExpressionEqualityTest, EqualContentsIsByNameAndOneSided) {
  auto a_env = SharedEnvironment::new_empty();
  auto b_env = SharedEnvironment::new_empty();
  add_var(a_env, "x");
  add_var(a_env, "y");
  // b holds the same variables under other ids.
  add_var(b_env, "y");
  add_var(b_env, "x");
  auto expr = [](const SharedEnvironment& env, double offset, std::vector<std::pair<const char*, double>> lin) {
    Expression e(env, offset);
    for (auto [name, bias] : lin) e.linear().add_term(env.get_variable(name).expect().id(), bias);
    return e;
  };
  struct Case {
    Expression a, b;
    bool equal;
  };
  const Case cases[] = {
      {expr(a_env, 0, {{"x", 1}}), expr(a_env, 0, {{"x", 1}, {"y", 1}}), true},
      {expr(a_env, 0, {{"x", 1}, {"y", 1}}), expr(a_env, 0, {{"x", 1}}), false},
      {expr(a_env, 0, {{"x", 1}}), expr(a_env, 4, {{"x", 1}}), true},
      {expr(a_env, 4, {{"x", 1}}), expr(a_env, 0, {{"x", 1}}), false},
      {expr(a_env, 2, {{"x", 1}, {"y", 2}}), expr(b_env, 2, {{"y", 2}, {"x", 1}}), true},
      {expr(a_env, 0, {{"x", kNaN}}), expr(a_env, 0, {{"x", kNaN}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Expression::equal_contents(c.a, c.b), c.equal) << dump(c.a) << " vs " << dump(c.b);
  // is_equal compares ids, so the renamed case is not equal there.
  EXPECT_FALSE(Expression::is_equal(cases[4].a, cases[4].b));

  // A two-id higher-order entry of a is compared with b's quadratic part.
  Expression h(a_env);
  h.higher_order_part().add_term(std::vector<VarId>{0, 1}, 2.0);
  Expression q(b_env);
  q.quadratic_part().add_term(0, 1, 2.0);
  EXPECT_TRUE(Expression::equal_contents(h, q));

  // Different environment contents decide at once.
  auto other = SharedEnvironment::new_empty();
  add_var(other, "x", Vtype::Spin);
  // x is Binary in a_env but Spin in other, so the result is false with no terms to compare.
  EXPECT_FALSE(Expression::equal_contents(expr(a_env, 0, {}), Expression(other)));
}

TEST(ExpressionEqualityTest, IsEqualIsStructuralAndIgnoresOffsets) {
  auto env = SharedEnvironment::new_empty();
  add_var(env, "x");
  add_var(env, "y");
  Expression base(env, 1.0);
  base.linear().add_term(0, 1.0);
  base.linear().add_term(1, 1.0);
  Expression other_offset = base;
  other_offset.set_offset(2.0);
  EXPECT_TRUE(Expression::is_equal(base, other_offset));
  // equal_contents does compare offsets, so the two relations differ here.
  EXPECT_FALSE(Expression::equal_contents(base, other_offset));

  Expression with_empty_q = base;
  // Creates an empty quadratic part; is_equal sees the part's presence, so the result no longer
  // equals base.
  with_empty_q.quadratic_part();
  EXPECT_FALSE(Expression::is_equal(base, with_empty_q));

  Expression zero_entry = with_empty_q;
  // entry creates the pair with 0.0, which is_equal treats as absent in both directions.
  zero_entry.quadratic_part().entry(0, 1);
  Expression other_q = with_empty_q;
  EXPECT_TRUE(Expression::is_equal(zero_entry, other_q));
  EXPECT_TRUE(Expression::is_equal(other_q, zero_entry));
  other_q.quadratic_part().add_term(0, 1, 1.0);
  EXPECT_FALSE(Expression::is_equal(zero_entry, other_q));

  Expression ho_a = base, ho_b = base;
  ho_a.higher_order_part().add_term(std::vector<VarId>{0, 1, 1}, 1.0);
  ho_b.higher_order_part().add_term(std::vector<VarId>{0, 1, 1}, 1.0);
  EXPECT_TRUE(Expression::is_equal(ho_a, ho_b));
  // {0, 0, 1} is a different key from {0, 1, 1}.
  ho_b.higher_order_part().add_term(std::vector<VarId>{0, 0, 1}, 1.0);
  EXPECT_FALSE(Expression::is_equal(ho_a, ho_b));

  Expression nan = base;
  nan.linear().add_term(1, kNaN);
  // NaN never equals itself, so this expression is not equal to itself.
  EXPECT_FALSE(Expression::is_equal(nan, nan));
}

TEST(ExpressionCreationTest, DeepCloneMany) {
  // An empty list gives an empty result, not an error.
  EXPECT_TRUE(Expression::deep_clone_many({}).expect().empty());

  auto env = SharedEnvironment::new_empty();
  add_var(env, "x");
  Expression e1(env, 1.0), e2(env, 2.0);
  e1.linear().add_term(0, 3.0);
  std::vector<Expression> list = {e1, e2};
  auto copies = Expression::deep_clone_many(list).expect();
  ASSERT_EQ(copies.size(), 2u);
  // All copies share one new environment, not the source's.
  EXPECT_NE(copies[0].env().id(), env.id());
  EXPECT_EQ(copies[0].env().id(), copies[1].env().id());
  EXPECT_TRUE(copies[0].env().same(copies[1].env()));
  EXPECT_EQ(dump(copies[0]), dump(e1));
  EXPECT_TRUE(Expression::equal_contents(copies[0], e1));

  auto other = SharedEnvironment::new_empty();
  std::vector<Expression> mixed = {e1, Expression(other)};
  // Draws an id now to see how many the failing call uses.
  std::uint64_t before = SharedEnvironment::new_empty().id();
  auto failed = Expression::deep_clone_many(mixed);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), ErrorKind::DifferentEnvironments);
  // The failed call drew one environment id for its copy.
  EXPECT_EQ(SharedEnvironment::new_empty().id(), before + 2);

  auto nan_env = SharedEnvironment::new_empty();
  ASSERT_TRUE(nan_env.add_variable("r", Vtype::Real, BoundsRequest{Bound::value(kNaN), std::nullopt}).ok());
  std::vector<Expression> nan_list = {Expression(nan_env), Expression(nan_env)};
  // Two handles to one environment are one environment, even when a NaN
  // bound makes its contents unequal to themselves.
  auto nan_result = Expression::deep_clone_many(nan_list);
  ASSERT_TRUE(nan_result.ok());
  ASSERT_EQ(nan_result->size(), 2u);
  EXPECT_TRUE((*nan_result)[0].env().same((*nan_result)[1].env()));
  // Even here the copies get a new environment.
  EXPECT_NE((*nan_result)[0].env().id(), nan_env.id());
}

}  // namespace
}  // namespace ov
