/*
 * Tests expression evaluation from a plain vector of values indexed by variable id, and from a
 * sample of named columns. evaluate_values is checked to the bit against a hand-written sum in
 * storage order, and for the index failure raised by a short vector. fill_values_from_sample
 * builds the vector from a sample, deriving each inverted variable from its partner, and
 * evaluate_sample returns the fill's errors unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/expression/expression.h"
#include "core/ops/utils.h"
#include "../expression/expression_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::dump;
using testing_support::expect_internal_failure;
using testing_support::FakeSample;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EvaluateTest, SumsInStorageOrder) {
  auto env = SharedEnvironment::new_empty();
  // The 1e16 offset and the -1e16 bias make the result depend on the order of additions.
  Expression e(env, 1e16);
  e.linear().add_term(2, 1.0);
  e.linear().add_term(0, 1.0);
  e.quadratic_part().add_term(1, 2, 3.0);
  e.quadratic_part().add_term(0, 1, -1e16);
  e.higher_order_part().add_term(std::vector<VarId>{2, 1, 0}, 0.5);
  e.higher_order_part().add_term(std::vector<VarId>{1, 1, 2}, 0.25);
  const std::vector<double> x = {1.0, 0.3, 1.0 / 3.0};
  // Expected order: offset, then linear entries by id (0 before 2, though 2 was added first), then
  // quadratic pairs in order, then higher-order keys sorted (2,1,0 becomes 0-1-2). Each product is
  // bias times the factors, left to right.
  double acc = 1e16;
  acc = acc + 1.0 * x[0];
  acc = acc + 1.0 * x[2];
  acc = acc + (x[0] * x[1]) * -1e16;
  acc = acc + (x[1] * x[2]) * 3.0;
  acc = acc + ((0.5 * x[0]) * x[1]) * x[2];
  acc = acc + ((0.25 * x[1]) * x[1]) * x[2];
  EXPECT_EQ(e.evaluate_values(x).expect(), acc);  // to the bit

  EXPECT_EQ(Expression(env, 2.5).evaluate_values({}).expect(), 2.5);
  Expression zero_entry(env);
  zero_entry.linear().add_term(1, 1.0);
  zero_entry.linear().add_term(1, -1.0);
  // A cancelled linear entry is still evaluated: its 0 times NaN is NaN, so zero entries are not
  // skipped.
  EXPECT_TRUE(std::isnan(zero_entry.evaluate_values(std::vector<double>{0.0, kNaN}).expect()));
}

TEST(EvaluateTest, ShortVectorIsAnIndexFailure) {
  auto env = SharedEnvironment::new_empty();
  struct Case {
    const char* name;
    std::function<void(Expression&)> build;
    std::size_t index;
  };
  // Five values cover ids 0 to 4. The reported index is the first out-of-range id in stored order:
  // (7, 6) is stored as 6 then 7, and (0, 9, 5) is sorted to 0, 5, 9, so 5 is met before 9.
  const Case cases[] = {
      {"linear", [](Expression& e) { e.linear().add_term(5, 1.0); }, 5},
      {"row before column", [](Expression& e) { e.quadratic_part().add_term(7, 6, 1.0); }, 6},
      {"column", [](Expression& e) { e.quadratic_part().add_term(1, 8, 1.0); }, 8},
      {"higher-order id", [](Expression& e) { e.higher_order_part().add_term(std::vector<VarId>{0, 9, 5}, 1.0); }, 5},
  };
  for (const auto& c : cases) {
    Expression e(env);
    c.build(e);
    std::vector<double> values(5, 1.0);
    expect_internal_failure([&] { (void)e.evaluate_values(values); },
                            "index out of bounds: the len is 5 but the index is " + std::to_string(c.index));
  }
}

class SampleEvaluationTest : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");                   // 0
  Variable y = add_var(env, "y", Vtype::Integer);   // 1
  // 2 + x, used to check that evaluate_sample passes fill errors through with the same message.
  Expression x_plus_2 = Expression(env, 2.0).add_var_owned(x).expect();
};

TEST_F(SampleEvaluationTest, FillsEveryRegisteredVariable) {
  // Creating ~x gives it id 2, so the filled vector has three slots.
  Variable nx = x.invert().expect();  // 2
  struct Case {
    const char* name;
    FakeSample sample;
    std::vector<double> values;  // empty when the fill fails
    const char* message;
  };
  // ~x always gets 1 minus x's value. A `~x` column in the sample is ignored (its 7 never
  // appears), and a sample with `~x` but no `x` fails naming x.
  const Case cases[] = {
      {"plain", FakeSample({{"x", 1}, {"y", 4}}), {1, 4, 0}, ""},
      {"inverted column ignored", FakeSample({{"x", 1}, {"y", 4}, {"~x", 7}}), {1, 4, 0}, ""},
      {"unrelated column ignored", FakeSample({{"x", 0}, {"y", 4}, {"q", 7}}), {0, 4, 1}, ""},
      {"missing y", FakeSample({{"x", 1}}), {}, "variable does not exist: y"},
      {"missing partner", FakeSample({{"y", 1}, {"~x", 1}}), {}, "variable does not exist: x"},
  };
  for (const auto& c : cases) {
    std::vector<double> values;
    Status st = utils::fill_values_from_sample(*env.read(), c.sample, values);
    if (c.values.empty()) {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_EQ(st.error().message(), c.message) << c.name;
      EXPECT_EQ(x_plus_2.evaluate_sample(c.sample).error().message(), c.message) << c.name;
    } else {
      ASSERT_TRUE(st.ok()) << c.name;
      EXPECT_EQ(values, c.values) << c.name;
    }
  }
  // A longer vector is not shrunk: only the three registered slots are written, and the trailing
  // 9s stay.
  std::vector<double> longer(5, 9.0);
  ASSERT_TRUE(utils::fill_values_from_sample(*env.read(), FakeSample({{"x", 1}, {"y", 2}}), longer).ok());
  EXPECT_EQ(longer, (std::vector<double>{1, 2, 0, 9, 9}));
  EXPECT_EQ(x_plus_2.evaluate_sample(FakeSample({{"x", 1}, {"y", 2}})).expect(), 3.0);
}

// A partner removed while its inverted variable stays has no value to give.
TEST_F(SampleEvaluationTest, RemovedPartnerIsVariableNotExisting) {
  Variable nx = x.invert().expect();
  env.remove_variable(x);
  std::vector<double> values;
  Status st = utils::fill_values_from_sample(*env.read(), FakeSample({{"x", 1}, {"y", 1}, {"~x", 0}}), values);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), ErrorKind::VariableNotExisting);
  EXPECT_EQ(st.error().message(), "variable does not exist: 0");
}

// A removed variable has no value in any sample: evaluation fails rather
// than reading its slot as 0.0.
TEST_F(SampleEvaluationTest, ExpressionUsingARemovedVariableFails) {
  Variable gone = add_var(env, "gone");
  Expression e = x_plus_2.add_var(gone).expect();
  env.remove_variable(gone);
  // gone is id 2. A `gone` column in the sample does not make its value readable.
  auto result = e.evaluate_sample(FakeSample({{"x", 1}, {"y", 1}, {"gone", 1}}));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "variable does not exist: 2");
  EXPECT_EQ(env.num_variables(), 2u);  // the lock was released
}

TEST_F(SampleEvaluationTest, VariableToExpression) {
  EXPECT_EQ(dump(utils::variable_to_expression(env, x.id())), "c=0 | L 0:1 | - | -");
  Variable gone = add_var(env, "gone");
  env.remove_variable(gone);
  // A removed id fails inside the environment clone as an internal failure, and the inner error
  // appears in the message.
  expect_internal_failure([&] { (void)utils::variable_to_expression(env, gone.id()); },
                          "the environment changed during cloning: VariableNotExisting(ErrString(\"2\"))");
}

}  // namespace
}  // namespace ov
