// The translators' reading order: term items (zero biases skipped, the offset
// last, squares naming their variable twice) and the distinct variables and
// types of a model, objective first, inverted binaries left out.
#include "translate/model/ordered_collection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "translate_test_util.h"

namespace ov::translate {
namespace {

using namespace ov::testing_translate;

// Calls next until it returns nothing, pairing each item's ids with its bias, and then checks that
// one more call also returns nothing.
std::vector<std::pair<std::vector<VarId>, double>> walk(const Expression& e) {
  std::vector<std::pair<std::vector<VarId>, double>> out;
  ExpressionTerms terms(e);
  while (auto item = terms.next()) out.push_back({{item->ids.begin(), item->ids.end()}, item->bias});
  // The end stays the end.
  EXPECT_FALSE(terms.next().has_value());
  return out;
}

// Expected order is linear items by id, then quadratic, then higher order, then the offset.
// Quadratic ids come sorted, so {d, b} becomes {1, 3} and {c, b, a} becomes {0, 1, 2}. Zero biases
// are dropped, whether written 0.0, -0.0 or summed to 0. That leaves 7 of the 10 stored entries.
TEST(ExpressionTerms, WalkOrderAndZeroBiases) {
  SharedEnvironment env = make_env({{"a"}, {"b"}, {"c"}, {"d"}});
  Expression e = expr(env, {{{"c"}, 3},
                            {{"a"}, 1},
                            {{"b"}, 0.0},
                            {{"d", "b"}, 2},
                            {{"a", "c"}, -0.0},
                            {{"a", "a"}, 4},
                            {{"c", "b", "a"}, 5},
                            {{"a", "b", "d"}, 0.0},
                            {{}, 7}});
  e.linear().add_term(id_of(env, "b"), 2);
  e.linear().add_term(id_of(env, "b"), -2);  // stored, sums to 0
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is not equal to zero, so this item is kept with its NaN bias.
  e.linear().add_term(id_of(env, "d"), nan);
  auto items = walk(e);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0], (std::pair<std::vector<VarId>, double>{{0}, 1}));
  EXPECT_EQ(items[1], (std::pair<std::vector<VarId>, double>{{2}, 3}));
  EXPECT_EQ(items[2].first, (std::vector<VarId>{3}));
  EXPECT_TRUE(std::isnan(items[2].second));
  EXPECT_EQ(items[3], (std::pair<std::vector<VarId>, double>{{0, 0}, 4}));
  EXPECT_EQ(items[4], (std::pair<std::vector<VarId>, double>{{1, 3}, 2}));
  EXPECT_EQ(items[5], (std::pair<std::vector<VarId>, double>{{0, 1, 2}, 5}));
  EXPECT_EQ(items[6], (std::pair<std::vector<VarId>, double>{{}, 7}));
  // The offset item comes after every higher-order item.
  e.set_offset(5);
  EXPECT_EQ(walk(e).back(), (std::pair<std::vector<VarId>, double>{{}, 5}));
  // An offset of -0.0 counts as zero and its item is dropped, leaving 6.
  e.set_offset(-0.0);
  EXPECT_EQ(walk(e).size(), 6u);
}

TEST(ExpressionTerms, EmptyExpression) {
  SharedEnvironment env = make_env({});
  EXPECT_TRUE(walk(Expression(env)).empty());
}

// The objective's variables come first in walk order, x2 from the linear part and then x0 and x1
// from the quadratic part. Variables first seen in constraints follow, here x3. A constant-only
// objective names no variables and no types.
TEST(ModelTraversals, ObjectiveFirstThenConstraints) {
  SharedEnvironment env = make_env({{"x0"}, {"x1"}, {"x2"}, {"x3"}});
  Model m = model_of(env, expr(env, {{{"x2"}, 3}, {{"x0", "x1"}, 1}}));
  add_constraint(m, expr(env, {{{"x3"}, 1}, {{"x1"}, 1}}), Comparator::Le, 1, "c");
  EXPECT_EQ(model_variable_ids(m), (std::vector<VarId>{2, 0, 1, 3}));
  EXPECT_EQ(constraint_variable_ids(m.constraints()), (std::vector<VarId>{1, 3}));

  Model only_constraint = model_of(env, Expression(env));
  add_constraint(only_constraint, expr(env, {{{"x1"}, 1}, {{"x0"}, 1}}), Comparator::Le, 1, "c");
  EXPECT_EQ(model_variable_ids(only_constraint), (std::vector<VarId>{0, 1}));
  EXPECT_TRUE(model_variable_ids(model_of(env, Expression(env, 3.0))).empty());
  EXPECT_TRUE(model_vtypes(model_of(env, Expression(env, 3.0))).empty());
}

TEST(ModelTraversals, ZeroBiasStillNamesItsVariable) {
  SharedEnvironment env = make_env({{"x"}});
  Expression e(env);
  e.linear().add_term(0, 2);
  e.linear().add_term(0, -2);
  EXPECT_TRUE(walk(e).empty());
  // The walk hides x because its bias sums to 0, yet the model's variable list still includes x.
  EXPECT_EQ(model_variable_ids(model_of(env, e)), (std::vector<VarId>{0}));
}

TEST(ModelTraversals, InvertedBinaryLeftOutOfVariablesAndTypes) {
  SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"s", Vtype::Spin}});
  Variable nx = env.get_variable("x").expect().invert().expect();
  Expression e(env);
  e.linear().add_term(nx.id(), 2);
  e.linear().add_term(id_of(env, "s"), 1);
  Model m = model_of(env, e);
  // Only s, with id 1, is listed. x is absent because only ~x appears in a term, and ~x is itself
  // left out.
  EXPECT_EQ(model_variable_ids(m), (std::vector<VarId>{1}));
  EXPECT_EQ(model_vtypes(m), (std::vector<Vtype>{Vtype::Spin}));
  EXPECT_EQ(walk(e).size(), 2u);  // the term walk still names ~x
}

}  // namespace
}  // namespace ov::translate
