/*
 * Evaluating an expression over a whole solution is checked against evaluating each sample alone,
 * using a fixture that builds one fixed expression over a binary x, an integer y and the variable
 * `x.invert()` returns. The tests also cover a solution that lacks one of the expression's
 * variables, and one with no samples.
 */
#include "core/solution/expression_on_solution.h"

#include <gtest/gtest.h>

#include "../expression/expression_fixture.h"
#include "solution_test_util.h"

namespace ov {
namespace {

using testing_util::Col;
using testing_util::make_solution;

class ExpressionOnSolutionTest : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = testing_support::add_var(env, "x");
  Variable y = testing_support::add_var(env, "y", Vtype::Integer);
  Variable nx = x.invert().expect();

  // 0.5 + 2x - y + 3 x*y + 4 (~x)
  Expression e() {
    Expression out(env, 0.5);
    auto add = [&](double c, std::initializer_list<Variable> vars) {
      Expression t(env, c);
      for (const Variable& v : vars) EXPECT_TRUE(t.mul_assign_var(v).ok());
      EXPECT_TRUE(out.add_assign(t).ok());
    };
    add(2.0, {x});
    add(-1.0, {y});
    add(3.0, {x, y});
    add(4.0, {nx});
    return out;
  }
};

TEST_F(ExpressionOnSolutionTest, EqualsPerSampleEvaluation) {
  // The columns are listed y before x, so a correct result shows that evaluation matches columns
  // by name, not by position.
  Solution s = make_solution({Col{"y", ColumnKind::Integer, {3, -2, 7}}, Col{"x", ColumnKind::Binary, {1, 0, 1}}});
  Expression ex = e();
  std::vector<double> values = evaluate_on_solution(ex, s).expect();
  ASSERT_EQ(values.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(values[i], ex.evaluate_sample(*s.sample_at(i)).expect()) << i;
  }
  // Sample 0 has x=1 and y=3, so the inverse term adds 0: 0.5 + 2·1 − 3 + 3·1·3 = 8.5.
  EXPECT_EQ(values[0], 0.5 + 2 - 3 + 9);
  // Sample 1 has x=0 and y=−2: 0.5 + 0 + 2 + 0, plus 4 from the inverse of x, gives 6.5.
  EXPECT_EQ(values[1], 0.5 + 2 + 4);
}

TEST_F(ExpressionOnSolutionTest, MissingVariableAndNoSamples) {
  Solution only_x = make_solution({Col{"x", ColumnKind::Binary, {1}}});
  auto r = evaluate_on_solution(e(), only_x);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::VariableNotExisting);
  // The payload is the name of the missing variable, y.
  EXPECT_EQ(r.error().payload(), "y");
  Solution empty = make_solution({Col{"x", ColumnKind::Binary, {}}});
  EXPECT_TRUE(evaluate_on_solution(e(), empty).expect().empty());
}

}  // namespace
}  // namespace ov
