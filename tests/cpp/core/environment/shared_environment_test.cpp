/*
 * Tests the shared environment and the `Variable` handles into it. Each handle holds a reference
 * to its environment, so the environment lives as long as any handle does. The tests cover lookups
 * and removal through handles, reads of a removed variable, ordering names by id, deep clones, the
 * one-sided content comparison, and how `Variable::is_equal` and the name-only hash behave across
 * environments.
 */
#include "core/environment/shared_environment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/environment/variable.h"

namespace ov {
namespace {

const std::optional<BoundsRequest> kNoBounds;

std::optional<BoundsRequest> request(std::optional<Bound> lo, std::optional<Bound> hi) {
  return BoundsRequest{lo, hi};
}

// Adds a variable and unwraps it with `expect()`; Binary with default bounds unless told
// otherwise.
Variable add(const SharedEnvironment& env, const char* name, Vtype vtype = Vtype::Binary,
             std::optional<BoundsRequest> bounds = std::nullopt) {
  return env.add_variable(name, vtype, bounds).expect();
}

TEST(SharedEnvironmentTest, SortNamesByIdFollowsCreationOrder) {
  auto env = SharedEnvironment::new_empty();
  add(env, "b");
  add(env, "a");
  add(env, "c");
  using L = std::vector<std::string>;
  // b, a and c get ids 0, 1 and 2, so names sort by creation order, not alphabetically, and
  // duplicates are kept.
  EXPECT_EQ(env.sort_names_by_id({"a", "b"}), (L{"b", "a"}));
  EXPECT_EQ(env.sort_names_by_id({"c", "a", "b", "a"}), (L{"b", "a", "a", "c"}));
  EXPECT_EQ(env.sort_names_by_id({}), L{});
  // A single absent name comes back unchanged, while a longer list with an absent name raises an
  // internal failure.
  EXPECT_EQ(env.sort_names_by_id({"missing"}), L{"missing"});
  try {
    (void)env.sort_names_by_id({"a", "missing"});
    FAIL() << "expected an internal failure";
  } catch (const InternalFailure& f) {
    std::string what = f.what();
    EXPECT_TRUE(what.ends_with(": VariableNotExisting(ErrString(\"missing\"))")) << what;
  }
  // The lock was given back.
  EXPECT_TRUE(env.get_variable("a").ok());
  EXPECT_EQ(env.num_variables(), 3u);
}

// Lists the same variables in a different order; 0 and -0.0 compare equal as doubles.
TEST(SharedEnvironmentTest, EqualContentsIsOneSidedAndIgnoresIds) {
  auto a = SharedEnvironment::new_empty();
  auto b = SharedEnvironment::new_empty();
  EXPECT_LT(a.id(), b.id());
  add(a, "x");
  add(a, "n", Vtype::Integer, request(Bound::value(0), Bound::value(5)));
  add(b, "n", Vtype::Integer, request(Bound::value(-0.0), Bound::value(5)));
  add(b, "x");
  EXPECT_TRUE(a.equal_contents(b));
  EXPECT_TRUE(b.equal_contents(a));
  // Equality asks only whether every variable on the left has an equal match on the right, so an
  // extra on the right still passes, the reverse fails, and an empty left always passes.
  add(b, "extra", Vtype::Real);
  EXPECT_TRUE(a.equal_contents(b));
  EXPECT_FALSE(b.equal_contents(a));
  EXPECT_TRUE(SharedEnvironment::new_empty().equal_contents(a));

  auto c = SharedEnvironment::new_empty();
  add(c, "x");
  add(c, "n", Vtype::Integer, request(Bound::value(0), Bound::unbounded()));
  // A different upper bound or a different vtype for a variable of the same name makes the
  // contents unequal.
  EXPECT_FALSE(a.equal_contents(c));
  auto d = SharedEnvironment::new_empty();
  add(d, "x", Vtype::Spin);
  add(d, "n", Vtype::Integer, request(Bound::value(0), Bound::value(5)));
  EXPECT_FALSE(a.equal_contents(d));
}

TEST(SharedEnvironmentTest, SameEnvironmentIsEqualEvenWithNaNBounds) {
  auto env = SharedEnvironment::new_empty();
  Variable r = add(env, "r", Vtype::Real, request(Bound::value(std::nan("")), std::nullopt));
  // The same environment and the same variable compare equal despite the NaN bound.
  EXPECT_TRUE(env.equal_contents(env));
  EXPECT_TRUE(Variable::is_equal(r, r));
  EXPECT_TRUE(Variable::is_equal(r, Variable(env, r.id())));
  // A copy is another environment: its NaN bound equals nothing.
  auto copy = env.deep_clone();
  EXPECT_FALSE(env.equal_contents(copy));
}

TEST(SharedEnvironmentTest, DeepCloneIsIndependent) {
  auto env = SharedEnvironment::new_empty();
  add(env, "x");
  auto copy = env.deep_clone();
  EXPECT_NE(copy.id(), env.id());
  EXPECT_FALSE(copy.same_env(env));
  EXPECT_TRUE(env.equal_contents(copy));
  EXPECT_TRUE(copy.equal_contents(env));
  add(copy, "y");
  EXPECT_EQ(env.num_variables(), 1u);
  EXPECT_FALSE(env.contains("y"));
}

TEST(SharedEnvironmentTest, AddLookupRemove) {
  auto env = SharedEnvironment::new_empty();
  Variable x = add(env, "x");
  add(env, "y");
  add(env, "z");
  EXPECT_EQ(env.add_variable("x", Vtype::Binary, kNoBounds).error().message(), "variable exists: x");
  EXPECT_EQ(env.num_variables(), 3u);
  EXPECT_EQ(env.get_variable("X").error().message(), "variable does not exist: X");
  EXPECT_TRUE(env.contains("x"));
  EXPECT_FALSE(env.contains("X"));
  EXPECT_EQ(*env.vtype_of("y"), Vtype::Binary);
  EXPECT_EQ(env.vtype_of("q").error().message(), "variable does not exist: q");
  EXPECT_EQ(env.get_variable("y")->id(), 1u);

  // Removal takes a handle; the rest keep creation order, and re-adding "x" yields the same
  // fallback name as in the Environment test.
  env.remove_variable(env.get_variable("y").expect());
  EXPECT_FALSE(env.contains("y"));
  EXPECT_EQ(env.num_variables(), 2u);
  std::vector<std::string> remaining;
  for (const Variable& v : env.variables()) remaining.push_back(*v.name());
  EXPECT_EQ(remaining, (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(env.add_variable_with_fallback("x", Vtype::Binary, kNoBounds)->name().expect(), "x_bM");
  // A variable equals another handle to the same id in the same environment.
  EXPECT_TRUE(Variable::is_equal(x, env.get_variable("x").expect()));
  EXPECT_FALSE(Variable::is_equal(x, env.get_variable("z").expect()));
  auto other = SharedEnvironment::new_empty();
  EXPECT_FALSE(Variable::is_equal(x, add(other, "x")));
}

TEST(SharedEnvironmentTest, HandlesKeepTheEnvironmentAlive) {
  std::optional<Variable> v;
  {
    auto env = SharedEnvironment::new_empty();
    v = add(env, "x");
    // The environment value and the handle each hold one reference.
    EXPECT_EQ(env.use_count(), 2u);
  }
  EXPECT_EQ(v->env().use_count(), 1u);
  EXPECT_EQ(*v->name(), "x");
}

TEST(VariableTest, RemovedVariableFailsEveryRead) {
  auto env = SharedEnvironment::new_empty();
  for (const char* n : {"a", "b", "c", "d", "e"}) add(env, n);
  Variable v = add(env, "f");
  // Five earlier adds give "f" id 5, which appears in every error text after removal; `display`
  // reports "<deleted>" while `debug` still prints the id and environment id.
  ASSERT_EQ(v.id(), 5u);
  env.remove_variable(v);
  const std::string expected = "variable does not exist: 5";
  EXPECT_EQ(v.ensure_exists().error().message(), expected);
  EXPECT_EQ(v.name().error().message(), expected);
  EXPECT_EQ(v.vtype().error().message(), expected);
  EXPECT_EQ(v.bounds().error().message(), expected);
  EXPECT_EQ(v.record().error().message(), expected);
  EXPECT_EQ(v.hash().error().message(), expected);
  EXPECT_EQ(v.display(), "<deleted>");
  EXPECT_EQ(v.debug(), "Var(id=5, env_id=" + std::to_string(env.id()) + ")");
}

TEST(VariableTest, AccessorsAndTexts) {
  auto env = SharedEnvironment::new_empty();
  Variable x = add(env, "x");
  Variable n = add(env, "n", Vtype::Integer, request(Bound::value(-1), std::nullopt));
  EXPECT_EQ(x.debug(), "Var(id=0, env_id=" + std::to_string(env.id()) + ")");
  EXPECT_EQ(x.display(), "Var(x)");
  EXPECT_EQ(*n.vtype(), Vtype::Integer);
  EXPECT_TRUE(*n.bounds() == (Bounds{Bound::value(-1), Bound::unbounded()}));
  VariableRecord rec = *n.record();
  EXPECT_EQ(rec.name, "n");
  EXPECT_FALSE(rec.inverse.has_value());
  EXPECT_TRUE(x.ensure_exists().ok());
}

TEST(VariableTest, HashDependsOnTheNameAlone) {
  auto a = SharedEnvironment::new_empty();
  auto b = SharedEnvironment::new_empty();
  add(b, "other");
  Variable xa = add(a, "x");
  Variable xb = add(b, "x", Vtype::Real);
  // SipHash-1-3 with a zero key over "x" and 0xFF.
  EXPECT_EQ(*xa.hash(), 8312289520117458465ull);
  EXPECT_EQ(*xa.hash(), *xb.hash());
}

TEST(VariableTest, IsEqualComparesIdsThenLeftContents) {
  auto env = SharedEnvironment::new_empty();
  Variable x0 = add(env, "x");
  Variable x1 = add(env, "y");
  EXPECT_FALSE(Variable::is_equal(x0, x1));
  auto copy = env.deep_clone();
  // Ids match and the left's contents are all in the clone, so handles from two environments
  // compare equal.
  EXPECT_TRUE(Variable::is_equal(x0, Variable(copy, 0)));

  auto left = SharedEnvironment::new_empty();
  Variable a = add(left, "a");
  auto right = SharedEnvironment::new_empty();
  Variable b = add(right, "b");
  add(right, "a");
  // Both handles have id 0. The left environment {a} is contained in {b, a}, but {b, a} is not
  // contained in {a}, so the comparison is one-sided.
  EXPECT_TRUE(Variable::is_equal(a, b));
  EXPECT_FALSE(Variable::is_equal(b, a));
}

}  // namespace
}  // namespace ov
