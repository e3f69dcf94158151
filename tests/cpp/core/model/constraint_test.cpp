/*
 * Tests Constraint. Making one moves the left side's constant into the right-hand side as rhs
 * minus offset and leaves a +0.0 offset. holds compares with exact ==, <= or >=, so NaN never
 * holds. The name rule rejects empty names, names not starting with an alphabetical character, and
 * names whose lower-cased start is "inf" or "nan". Generated names are "c" plus a counter, and a
 * refused name does not advance it. eq, == and equal_contents differ in whether names and
 * environments count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::constraint;
using testing_support::error_of;
using testing_support::linear;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class ConstraintTest : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x", Vtype::Real);
  Variable y = add_var(env, "y", Vtype::Real);
};

TEST_F(ConstraintTest, ConstantMovesToTheRight) {
  struct Case {
    const char* name;
    double offset;
    double rhs;
    double stored_rhs;  // NaN: expect NaN
  };
  // The stored rhs is rhs - offset: 10 - 3 = 7, 1 - (-2.5) = 3.5, 10 - (-inf) = inf, and inf - inf
  // = NaN.
  const Case cases[] = {
      {"finite", 3.0, 10.0, 7.0},
      {"negative", -2.5, 1.0, 3.5},
      {"minus infinity", -kInf, 10.0, kInf},
      {"plus infinity", kInf, 10.0, -kInf},
      {"NaN constant", kNaN, 10.0, kNaN},
      {"infinite both", kInf, kInf, kNaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Constraint k = constraint(linear(env, {{x, 1.0}}, c.offset), Comparator::Le, c.rhs);
    EXPECT_EQ(k.lhs().offset(), 0.0);
    // The offset left behind is +0.0, never -0.0.
    EXPECT_FALSE(std::signbit(k.lhs().offset()));
    if (std::isnan(c.stored_rhs)) {
      EXPECT_TRUE(std::isnan(k.rhs()));
    } else {
      EXPECT_EQ(k.rhs(), c.stored_rhs);
    }
    EXPECT_EQ(k.lhs().get_linear(x.id()), 1.0);
    EXPECT_EQ(k.comparator(), Comparator::Le);
  }
  // x - inf <= 10 holds for every finite x.
  Constraint k = constraint(linear(env, {{x, 1.0}}, -kInf), Comparator::Le, 10.0);
  for (double v : {-1e308, 0.0, 1e308}) {
    // The stored rhs is 10 - (-inf) = inf, so any finite x holds. evaluate_values takes one value
    // per variable, here x and y.
    EXPECT_TRUE(k.holds(k.lhs().evaluate_values(std::vector<double>{v, 0.0}).expect()));
  }
}

TEST_F(ConstraintTest, Holds) {
  struct Case {
    Comparator k;
    double value;
    double rhs;
    bool holds;
  };
  // Eq and the bounds compare exactly, with no tolerance: 1.0 against 1.0000001 fails. Every case
  // with NaN fails, and -0.0 equals 0.0.
  const Case cases[] = {
      {Comparator::Eq, 1.0, 1.0, true},      {Comparator::Eq, 1.0, 1.0000001, false},
      {Comparator::Le, 1.0, 1.0, true},      {Comparator::Le, 1.0000001, 1.0, false},
      {Comparator::Ge, 1.0, 1.0, true},      {Comparator::Ge, 0.9999999, 1.0, false},
      {Comparator::Eq, kNaN, kNaN, false},   {Comparator::Le, kNaN, 1.0, false},
      {Comparator::Ge, 1.0, kNaN, false},    {Comparator::Eq, -0.0, 0.0, true},
  };
  for (const auto& c : cases) {
    Constraint k = constraint(linear(env, {{x, 1.0}}), c.k, c.rhs);
    EXPECT_EQ(k.holds(c.value), c.holds) << to_text(c.k) << " " << c.value << " " << c.rhs;
  }
}

struct NameCase {
  const char* name;
  const char* error;  // nullptr: valid
};

class ConstraintNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ConstraintNameTest, Rule) {
  const NameCase& c = GetParam();
  Status st = Constraint::check_name(std::string_view(c.name));
  if (c.error == nullptr) {
    EXPECT_TRUE(st.ok()) << st.error().message();
  } else {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind(), ErrorKind::ConstraintNameInvalid);
    // For an invalid name the payload is the whole message, not just the offending text.
    EXPECT_EQ(st.error().payload(), c.error);
  }
}

// The shared start of the prefix message, reused in SetName.
const char kPrefixError[] = "constraint names cannot start with one of 'inf, nan', is ";

// "in" and "na" are shorter than the banned starts. The first-character message quotes only that
// character, so "1x" reports "1" and " a" reports a space.
INSTANTIATE_TEST_SUITE_P(
    ConstraintNames, ConstraintNameTest,
    ::testing::Values(
        NameCase{"in", nullptr}, NameCase{"na", nullptr}, NameCase{"xinf", nullptr}, NameCase{"Ninja", nullptr},
        NameCase{"c0", nullptr}, NameCase{"a (b), c! 1", nullptr}, NameCase{"\xC3\xA9t\xC3\xA9", nullptr},
        NameCase{"\xCE\xA9mega", nullptr}, NameCase{"\xC2\xAA", nullptr},
        // Non-ASCII among the first bytes goes through the full mapping:
        // capital I with dot lower-cases to "i" and a combining dot.
        NameCase{"\xC4\xB0nf", nullptr}, NameCase{"na\xC3\xB1", nullptr},
        // Ill-formed bytes after a valid first character are let through.
        NameCase{"I\xFFnf", nullptr}, NameCase{"\xC4\xB0\xFF", nullptr},
        NameCase{"", "constraint names cannot be empty strings"},
        NameCase{"information", "constraint names cannot start with one of 'inf, nan', is information"},
        NameCase{"Infeasible", "constraint names cannot start with one of 'inf, nan', is Infeasible"},
        NameCase{"NaNa", "constraint names cannot start with one of 'inf, nan', is NaNa"},
        NameCase{"Nancy", "constraint names cannot start with one of 'inf, nan', is Nancy"},
        NameCase{"INF\xC3\xA9", "constraint names cannot start with one of 'inf, nan', is INF\xC3\xA9"},
        NameCase{"1x", "constraint names must start with an alphabetical character, is 1"},
        NameCase{"_a", "constraint names must start with an alphabetical character, is _"},
        NameCase{" a", "constraint names must start with an alphabetical character, is  "},
        NameCase{"\xE2\x82\xAC" "x", "constraint names must start with an alphabetical character, is \xE2\x82\xAC"},
        NameCase{"\xFF" "x", "constraint names must start with an alphabetical character, is \xEF\xBF\xBD"}));

TEST_F(ConstraintTest, AbsentNamePassesAndBadNameConsumesNoNumber) {
  // An absent name passes the rule.
  EXPECT_TRUE(Constraint::check_name(std::nullopt).ok());
  Constraint first = constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0);
  auto bad = Constraint::make(linear(env, {{x, 1.0}}), Comparator::Le, std::string("1x"), 1.0);
  EXPECT_EQ(error_of(bad).first, ErrorKind::ConstraintNameInvalid);
  Constraint second = constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0);
  EXPECT_TRUE(first.auto_name());
  EXPECT_TRUE(second.auto_name());
  const auto number = [](const Constraint& c) { return std::stoull(c.name().substr(1)); };
  EXPECT_EQ(first.name()[0], 'c');
  // The number after 'c' grows by one from first to second, so the refused make in between drew no
  // number.
  EXPECT_EQ(number(second), number(first) + 1);

  Constraint named = constraint(linear(env, {{x, 1.0}}), Comparator::Ge, 1.0, "cap");
  EXPECT_EQ(named.name(), "cap");
  EXPECT_FALSE(named.auto_name());
}

TEST_F(ConstraintTest, SetName) {
  Constraint c = constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0);
  const std::string generated = c.name();
  // A refused set_name keeps the generated name and the auto_name flag.
  Status bad = c.set_name("nan1");
  EXPECT_EQ(bad.error().payload(), std::string(kPrefixError) + "nan1");
  EXPECT_EQ(c.name(), generated);
  EXPECT_TRUE(c.auto_name());
  Status empty = c.set_name("");
  EXPECT_FALSE(empty.ok());
  EXPECT_TRUE(c.auto_name());
  // Setting the generated text explicitly clears auto_name even though the name is unchanged.
  ASSERT_TRUE(c.set_name(generated).ok());
  EXPECT_EQ(c.name(), generated);
  EXPECT_FALSE(c.auto_name());
  ASSERT_TRUE(c.set_name("other").ok());
  EXPECT_EQ(c.name(), "other");
}

TEST_F(ConstraintTest, Equalities) {
  // le builds bias·x + 2y compared with rhs, under the given name.
  auto le = [&](std::optional<std::string> name, double rhs = 1.0, double bias = 1.0, Comparator k = Comparator::Le) {
    return constraint(linear(env, {{x, bias}, {y, 2.0}}), k, rhs, std::move(name));
  };
  SharedEnvironment copy_env = env.deep_clone();
  Constraint a = le("a");
  struct Case {
    const char* name;
    Constraint b;
    bool equal_contents;
    bool eq;
  };
  // equal_contents ignores names and which environment is used, but compares rhs, biases and
  // comparator. eq and == also need the same name and the same environment, so a clone onto a deep
  // copy of the environment is unequal under them.
  const Case cases[] = {
      {"same", le("a"), true, true},
      {"other name", le("b"), true, false},
      {"generated name", le(std::nullopt), true, false},
      {"other rhs", le("a", 2.0), false, false},
      {"other bias", le("a", 1.0, 3.0), false, false},
      {"other comparator", le("a", 1.0, 1.0, Comparator::Ge), false, false},
      {"deep copy of the environment", a.clone_with_environment(copy_env), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Constraint::equal_contents(a, c.b), c.equal_contents);
    EXPECT_EQ(Constraint::eq(a, c.b), c.eq);
    EXPECT_EQ(a == c.b, c.eq);
  }
  // Constants are compared by neither: eq ignores them, and a fresh
  // constraint has none.
  Constraint nan_rhs = le("n", kNaN);
  // A NaN rhs makes the constraint unequal to itself under both equalities.
  EXPECT_FALSE(Constraint::equal_contents(nan_rhs, nan_rhs));
  EXPECT_FALSE(nan_rhs == nan_rhs);
  // A clone is equal and independent.
  Constraint copy = a.clone();
  // The clone keeps the environment, so == holds, and renaming it leaves a's name alone.
  EXPECT_TRUE(copy == a);
  ASSERT_TRUE(copy.set_name("z").ok());
  EXPECT_EQ(a.name(), "a");
}

TEST_F(ConstraintTest, CloneWithEnvironment) {
  Constraint a = constraint(linear(env, {{x, 1.0}}, 2.0), Comparator::Ge, 5.0);
  SharedEnvironment copy_env = env.deep_clone();
  Constraint b = a.clone_with_environment(copy_env);
  EXPECT_EQ(b.lhs().env().id(), copy_env.id());
  EXPECT_EQ(b.name(), a.name());
  EXPECT_EQ(b.auto_name(), a.auto_name());
  // The stored rhs is 5 - 2 = 3. Only the environment changes in the clone, and a keeps its own.
  EXPECT_EQ(b.rhs(), 3.0);
  EXPECT_EQ(b.comparator(), Comparator::Ge);
  EXPECT_EQ(testing_support::dump(b.lhs()), testing_support::dump(a.lhs()));
  EXPECT_EQ(a.lhs().env().id(), env.id());
}

}  // namespace
}  // namespace ov
