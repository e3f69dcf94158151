/*
 * Checks binary_spin, which replaces every variable of the other kind with a new one of the target
 * kind, and binary_spin_backwards, which maps solution columns back through the returned name map.
 * The tests cover conversion in both directions, name clashes and rejected targets, and how
 * backwards treats columns of each kind. Exactness is checked by running the rewritten model's
 * points back through the mapping against an untouched deep clone.
 */
#include <gtest/gtest.h>

#include "pass_fixture.h"
#include "transform/passes/transformation/binary_spin.h"

namespace ov::transform {
namespace {

using namespace testing;

// Flattens the ordered map into pairs in stored order, so the test also checks the order of the
// mapping.
std::vector<std::pair<std::string, std::string>> pairs_of(const OrderedMap<std::string, std::string>& map) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : map) out.emplace_back(e.key, e.value);
  return out;
}

// Captures the mapping by value, so the callable stays usable after the caller's copy goes away.
Backwards spin_backwards(BinarySpinInfo mapping) {
  return [mapping](Solution s) {
    binary_spin_backwards(s, mapping);
    return s;
  };
}

TEST(BinarySpin, SpinsToBinariesIsExact) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable s = add_var(env, "s", Vtype::Spin);
  Variable x = add_var(env, "x");
  Variable t = add_var(env, "t", Vtype::Spin);
  Variable z = add_int(env, "z", 0, 2);
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  Expression obj = linear(env, {{s, 3.0}, {x, 1.0}});
  obj.quadratic_part().entry(s.id(), t.id()) = 1.0;
  obj.quadratic_part().entry(t.id(), z.id()) = 2.0;
  m.set_objective(std::move(obj));
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{s, 1.0}, {t, 1.0}, {x, 1.0}}), Comparator::Le, 0.0)).ok());
  Model before = m.deep_clone();

  std::optional<BinarySpinInfo> mapping = binary_spin(m, Vtype::Binary, std::nullopt).expect();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(pairs_of(mapping->map), (std::vector<std::pair<std::string, std::string>>{{"s", "x_s"}, {"t", "x_t"}}));
  EXPECT_EQ(mapping->old_vtype, Vtype::Spin);
  std::vector<std::string> order;
  for (const Variable& v : env.variables()) order.push_back(v.name().expect());
  // The spin variables leave the environment, and their replacements are added after the remaining
  // variables.
  EXPECT_EQ(order, (std::vector<std::string>{"x", "z", "x_s", "x_t"}));
  // s·t = 1 - 2·x_s - 2·x_t + 4·x_s·x_t; 3s = 3 - 6·x_s.
  Variable xs = env.get_variable("x_s").expect();
  Variable xt = env.get_variable("x_t").expect();
  EXPECT_EQ(m.objective().get_quadratic(xs.id(), xt.id()), 4.0);
  // 3s contributes -6 and s·t contributes -2, so the linear term on x_s is -8.
  EXPECT_EQ(m.objective().get_linear(xs.id()), -8.0);
  expect_exact(before, m, spin_backwards(*mapping));
}

TEST(BinarySpin, BinariesToSpinsConvertsInvertedPartners) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Variable nx = x.invert().expect();
  Model m = Model::with_environment(std::nullopt, Sense::Max, env);
  Expression obj = linear(env, {{x, 2.0}, {nx, 3.0}});
  obj.quadratic_part().entry(nx.id(), y.id()) = -1.0;
  m.set_objective(std::move(obj));
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{nx, 1.0}, {y, 1.0}}), Comparator::Ge, 1.0)).ok());
  Model before = m.deep_clone();

  std::optional<BinarySpinInfo> mapping = binary_spin(m, Vtype::Spin, std::string("spin")).expect();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(pairs_of(mapping->map), (std::vector<std::pair<std::string, std::string>>{{"x", "spin_x"}, {"y", "spin_y"}}));
  // The inverted partner ~x is folded into the conversion of x and leaves no variable behind, so
  // only the two spins remain.
  EXPECT_FALSE(env.contains("~x"));
  EXPECT_EQ(env.num_variables(), 2u);
  expect_exact(before, m, spin_backwards(*mapping));
}

TEST(BinarySpin, NamesAndErrors) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable s = add_var(env, "s", Vtype::Spin);
  add_var(env, "x_s");
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  m.set_objective(linear(env, {{s, 1.0}}));
  {
    Model copy = m.deep_clone();
    std::optional<BinarySpinInfo> mapping = binary_spin(copy, Vtype::Binary, std::nullopt).expect();
    ASSERT_TRUE(mapping);
    // "x_s" is already taken, so the new name gets a further suffix after "x_s_".
    EXPECT_EQ(mapping->map.at_index(0).value.rfind("x_s_", 0), 0u);
    EXPECT_GT(mapping->map.at_index(0).value.size(), 4u);
  }
  {
    Model copy = m.deep_clone();
    EXPECT_EQ(error_of(binary_spin(copy, Vtype::Integer, std::nullopt)),
              std::make_pair(ErrorKind::TransformationPass, std::string("Vtype 'Integer' not supported.")));
  }
  {
    Model copy = m.deep_clone();
    // A prefix such as "1" is refused with a transformation error.
    EXPECT_EQ(error_of(binary_spin(copy, Vtype::Binary, std::string("1"))).first, ErrorKind::TransformationPass);
  }
  SharedEnvironment plain = SharedEnvironment::new_empty();
  add_var(plain, "b");
  Model none = Model::with_environment(std::nullopt, Sense::Min, plain);
  // A model with nothing to convert yields no mapping rather than an empty one.
  EXPECT_FALSE(binary_spin(none, Vtype::Binary, std::nullopt).expect().has_value());
}

TEST(BinarySpin, BackwardsByColumnKind) {
  BinarySpinInfo mapping;
  mapping.map.insert("s", "x_s");
  mapping.map.insert("t", "x_t");
  mapping.map.insert("u", "x_u");
  Solution sol(Sense::Min);
  sol.samples.insert("x_s", SampleColumn(ColumnKind::Binary, {1, 0}));
  sol.samples.insert("t", SampleColumn(ColumnKind::Spin, {1, 1}));
  sol.samples.insert("x_t", SampleColumn(ColumnKind::Real, {0.5, 0.5}));
  sol.counts = {1, 1};
  binary_spin_backwards(sol, mapping);
  // The Binary column x_s becomes s and is placed after t. The Real column x_t is removed without
  // overwriting the existing Spin t. u has no column and is skipped.
  EXPECT_EQ(column_names(sol), (std::vector<std::string>{"t", "s"}));
  // Binary 1 maps to spin -1 and 0 to spin 1.
  EXPECT_EQ(sol.samples.find("s")->values(), (std::vector<double>{-1, 1}));
  EXPECT_EQ(sol.samples.find("s")->kind(), ColumnKind::Spin);
  EXPECT_EQ(sol.samples.find("t")->values(), (std::vector<double>{1, 1}));
}

}  // namespace
}  // namespace ov::transform
