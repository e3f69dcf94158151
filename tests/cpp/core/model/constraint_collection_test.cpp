/*
 * Tests ConstraintCollection, an ordered map from key to Constraint. The key of an added
 * constraint is the explicit key if given, else the constraint's own name, else "c" followed by
 * the collection's current size. The stored constraint is then named like its key, and a refused
 * add leaves the collection unchanged. Further tests cover transfers with a prefix and replacement
 * and removal, both of which keep insertion order. They also cover keys that differ from their
 * constraint's name after set_constraint, clones into another environment, and the two equality
 * notions, == and equal_contents.
 */
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::constraint;
using testing_support::error_of;
using testing_support::keys_of;
using testing_support::linear;

// Three real variables share one environment. le builds x + y compared with rhs, named only when a
// name is passed.
class ConstraintCollectionTest : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Variable z = add_var(env, "z");

  Constraint le(std::optional<std::string> name = std::nullopt, double rhs = 1.0,
                Comparator k = Comparator::Le) {
    return constraint(linear(env, {{x, 1.0}, {y, 1.0}}), k, rhs, std::move(name));
  }
  // The same unnamed constraint is added under each key in order, so the entries differ only in
  // key and in the name taken from it.
  ConstraintCollection with_keys(std::initializer_list<const char*> keys) {
    ConstraintCollection cc;
    for (const char* k : keys) EXPECT_TRUE(cc.add_constraint(le(), std::string(k)).ok());
    return cc;
  }
};

TEST_F(ConstraintCollectionTest, AddConstraintKeys) {
  ConstraintCollection cc;
  // A generated name is replaced by the collection's own "c<size>".
  Constraint unnamed = le();
  // A constraint made without a name reports auto_name. Once stored under "c0" it carries that
  // name with auto_name false.
  EXPECT_TRUE(unnamed.auto_name());
  EXPECT_EQ(cc.add_constraint(std::move(unnamed)).expect(), "c0");
  EXPECT_EQ(cc.get("c0").expect()->name(), "c0");
  EXPECT_FALSE(cc.get("c0").expect()->auto_name());
  // A given name is the key; an explicit name wins over both.
  EXPECT_EQ(cc.add_constraint(le("x")).expect(), "x");
  EXPECT_EQ(cc.add_constraint(le("x"), std::string("w")).expect(), "w");
  EXPECT_EQ(cc.get("w").expect()->name(), "w");
  // The generated key uses the size at the time of the add: three entries already exist, so it is
  // "c3".
  EXPECT_EQ(cc.add_constraint(le()).expect(), "c3");
  EXPECT_EQ(keys_of(cc), (std::vector<std::string>{"c0", "x", "w", "c3"}));

  struct Case {
    const char* name;
    Constraint c;
    std::optional<std::string> key;
    ErrorKind kind;
    std::string text;
  };
  // Every refused add reports the offending key, or the name-rule text, and leaves the size at 4.
  Case cases[] = {
      {"named twice", le("x"), std::nullopt, ErrorKind::DuplicateConstraintName, "x"},
      {"explicit taken", le(), std::string("c0"), ErrorKind::DuplicateConstraintName, "c0"},
      {"explicit invalid", le(), std::string("nan"), ErrorKind::ConstraintNameInvalid,
       "constraint names cannot start with one of 'inf, nan', is nan"},
      {"explicit empty", le(), std::string(""), ErrorKind::ConstraintNameInvalid,
       "constraint names cannot be empty strings"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = cc.add_constraint(std::move(c.c), c.key);
    EXPECT_EQ(error_of(r), std::make_pair(c.kind, c.text));
    EXPECT_EQ(cc.size(), 4u);
  }
}

// Built in place under its name with the hash given: what making the
// constraint and adding it under that name gives, the constant moved to the
// right-hand side, the name rule checked before the key, nothing added on
// a refusal.
TEST_F(ConstraintCollectionTest, EmplaceNamedHashed) {
  ConstraintCollection cc;
  ASSERT_TRUE(cc.add_constraint(le("a")).ok());
  // The left side is 2x + 3 with Ge 5, so the stored rhs is 5 - 3 = 2 and the offset is 0.
  Expression lhs = linear(env, {{x, 2.0}}).add_scalar(3.0);
  ASSERT_TRUE(cc.emplace_named_hashed(std::move(lhs), Comparator::Ge, "b", 5.0, cc.key_hash("b")).ok());
  EXPECT_EQ(keys_of(cc), (std::vector<std::string>{"a", "b"}));
  const Constraint& b = *cc.get("b").expect();
  EXPECT_EQ(b, constraint(linear(env, {{x, 2.0}}), Comparator::Ge, 2.0, "b"));
  EXPECT_EQ(b.lhs().offset(), 0.0);
  EXPECT_FALSE(b.auto_name());
  struct Case {
    const char* name;
    ErrorKind kind;
    std::string text;
  };
  // "a" is already a key and "nan" breaks the name rule; neither call adds an entry.
  const Case cases[] = {{"a", ErrorKind::DuplicateConstraintName, "a"},
                        {"nan", ErrorKind::ConstraintNameInvalid,
                         "constraint names cannot start with one of 'inf, nan', is nan"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(cc.emplace_named_hashed(linear(env, {{y, 1.0}}), Comparator::Le, c.name, 1.0,
                                               cc.key_hash(c.name))),
              std::make_pair(c.kind, c.text));
    EXPECT_EQ(cc.size(), 2u);
  }
}

// After c1 is removed the size is 2, so the next generated key is "c2", which clashes with the
// existing entry. The add fails and two entries remain.
TEST_F(ConstraintCollectionTest, GeneratedKeyAfterRemovalCollides) {
  ConstraintCollection cc;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cc.add_constraint(le()).ok());
  ASSERT_TRUE(cc.remove("c1").ok());
  EXPECT_EQ(error_of(cc.add_constraint(le())), std::make_pair(ErrorKind::DuplicateConstraintName, std::string("c2")));
  EXPECT_EQ(keys_of(cc), (std::vector<std::string>{"c0", "c2"}));
}

// Each case gives the keys already present, an optional prefix, either the returned keys or the
// expected error, and the keys afterwards. The transfer source always holds "a" and then "b".
TEST_F(ConstraintCollectionTest, AddConstraints) {
  struct Case {
    const char* name;
    std::vector<const char*> existing;
    std::optional<std::string> prefix;
    std::vector<std::string> returned;  // empty: expect `error`
    std::pair<ErrorKind, std::string> error;
    std::vector<std::string> keys_after;
  };
  // With prefix "1" the first new key already breaks the name rule, which quotes only its first
  // character, and nothing is added. With "b" present, "a" goes in before "b" is refused, and "a"
  // stays.
  const Case cases[] = {
      {"prefixed", {}, std::string("p_"), {"p_a", "p_b"}, {}, {"p_a", "p_b"}},
      {"no prefix", {"q"}, std::nullopt, {"a", "b"}, {}, {"q", "a", "b"}},
      {"digit prefix fails first", {}, std::string("1"), {},
       {ErrorKind::ConstraintNameInvalid, "constraint names must start with an alphabetical character, is 1"}, {}},
      {"failure keeps earlier", {"b"}, std::nullopt, {}, {ErrorKind::DuplicateConstraintName, "b"}, {"b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConstraintCollection cc;
    for (const char* k : c.existing) ASSERT_TRUE(cc.add_constraint(le(), std::string(k)).ok());
    ConstraintCollection other = with_keys({"a", "b"});
    auto r = cc.add_constraints(std::move(other), c.prefix);
    if (c.returned.empty()) {
      EXPECT_EQ(error_of(r), c.error);
    } else {
      EXPECT_EQ(r.value(), c.returned);
    }
    EXPECT_EQ(keys_of(cc), c.keys_after);
    // After every transfer, each stored constraint is named like its key.
    for (const auto& e : cc) EXPECT_EQ(e.value.name(), e.key);
  }
}

TEST_F(ConstraintCollectionTest, SetRemoveGet) {
  ConstraintCollection cc = with_keys({"a", "b", "c"});
  // set_constraint replaces in place: the order is unchanged and the key stays "b" while the name
  // becomes "y". Lookups go by key only, so "y" is not found.
  ASSERT_TRUE(cc.set_constraint("b", le("y", 5.0)).ok());
  EXPECT_EQ(keys_of(cc), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(cc.get("b").expect()->name(), "y");
  EXPECT_EQ(cc.get("b").expect()->rhs(), 5.0);
  EXPECT_EQ(cc.get("y").ok(), false);

  ASSERT_TRUE(cc.remove("a").ok());
  EXPECT_EQ(keys_of(cc), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(cc.get("c").expect()->name(), "c");

  // Removing, reading or setting an absent key each fail with NoConstraintForKey and the key as
  // payload, and change nothing.
  const std::pair<ErrorKind, std::string> missing{ErrorKind::NoConstraintForKey, "a"};
  EXPECT_EQ(error_of(cc.remove("a")), missing);
  EXPECT_EQ(error_of(cc.get("a")), missing);
  EXPECT_EQ(error_of(cc.set_constraint("a", le())), missing);
  EXPECT_EQ(keys_of(cc), (std::vector<std::string>{"b", "c"}));
}

// A key that differs from its constraint's name stays the key through
// copies, removals of other entries and a prefixed transfer, and stops being
// kept apart once the constraint under it is named like it again. Removals
// early and late in a long collection keep every other key found.
TEST_F(ConstraintCollectionTest, KeysSurviveRenamedConstraintsAndRemovals) {
  ConstraintCollection cc;
  std::vector<std::string> keys;
  // Two hundred entries, so the removals below hit both early and late positions.
  for (int i = 0; i < 200; ++i) {
    keys.push_back("k" + std::to_string(i));
    ASSERT_TRUE(cc.add_constraint(le(), keys.back()).ok());
  }
  ASSERT_TRUE(cc.set_constraint("k150", le("renamed", 7.0)).ok());
  for (const char* gone : {"k3", "k198", "k0", "k190"}) {
    ASSERT_TRUE(cc.remove(gone).ok());
    std::erase(keys, gone);
  }
  // check requires insertion order and every key found. k150 must be found by its key, not by its
  // name, and removed keys must be gone.
  auto check = [&](const ConstraintCollection& c) {
    EXPECT_EQ(keys_of(c), keys);
    for (const auto& k : keys) ASSERT_NE(c.find(k), nullptr) << k;
    EXPECT_EQ(c.find("k150")->name(), "renamed");
    EXPECT_EQ(c.find("renamed"), nullptr);
    EXPECT_EQ(c.find("k3"), nullptr);
  };
  check(cc);
  check(cc.clone());
  check(cc.clone_with_environment(env.deep_clone()));

  ConstraintCollection prefixed;
  // A prefixed transfer names each constraint after its new key, so "renamed" becomes "p_k150".
  ASSERT_TRUE(prefixed.add_constraints(cc.clone(), std::string("p_")).ok());
  ASSERT_NE(prefixed.find("p_k150"), nullptr);
  EXPECT_EQ(prefixed.find("p_k150")->name(), "p_k150");

  // Here k150 gets a constraint named like its key again, and the later removal of k1 must still
  // leave every key found.
  ASSERT_TRUE(cc.set_constraint("k150", le("k150", 8.0)).ok());
  ASSERT_TRUE(cc.remove("k1").ok());
  std::erase(keys, "k1");
  EXPECT_EQ(keys_of(cc), keys);
  EXPECT_EQ(cc.find("k150")->rhs(), 8.0);
  EXPECT_EQ(cc.find("k150")->name(), "k150");

  // Removing an entry whose key is kept apart forgets that key, and the
  // renamed entries after it keep theirs.
  ASSERT_TRUE(cc.set_constraint("k10", le("first", 1.0)).ok());
  ASSERT_TRUE(cc.set_constraint("k20", le("second", 2.0)).ok());
  ASSERT_TRUE(cc.remove("k10").ok());
  std::erase(keys, "k10");
  EXPECT_EQ(keys_of(cc), keys);
  EXPECT_EQ(cc.find("k10"), nullptr);
  ASSERT_NE(cc.find("k20"), nullptr);
  EXPECT_EQ(cc.find("k20")->name(), "second");
  // k19 lies between the removed k10 and the renamed k20, and keeps its name.
  EXPECT_EQ(cc.find("k19")->name(), "k19");
}

TEST_F(ConstraintCollectionTest, UniqueVariablesAndComparators) {
  ConstraintCollection cc;
  // nx is the inverted form of x.
  Variable nx = x.invert().expect();
  ASSERT_TRUE(cc.add_constraint(constraint(linear(env, {{z, 1.0}, {nx, 1.0}}), Comparator::Le, 1.0)).ok());
  ASSERT_TRUE(cc.add_constraint(constraint(linear(env, {{y, 1.0}, {z, 1.0}}), Comparator::Eq, 1.0)).ok());
  ASSERT_TRUE(cc.add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0)).ok());
  ASSERT_TRUE(cc.add_constraint(constraint(linear(env, {{y, 1.0}}), Comparator::Ge, 1.0)).ok());
  std::vector<VarId> ids;
  // Variables come in order of first appearance: z, then y from the second constraint, then x from
  // the third. nx adds no entry of its own.
  for (const auto& v : cc.unique_variables()) ids.push_back(v.id());
  EXPECT_EQ(ids, (std::vector<VarId>{z.id(), y.id(), x.id()}));
  // Comparators likewise come in order of first appearance with repeats dropped, and an empty
  // collection gives empty lists.
  EXPECT_EQ(cc.unique_comparators(), (std::vector<Comparator>{Comparator::Le, Comparator::Eq, Comparator::Ge}));
  EXPECT_TRUE(ConstraintCollection().unique_comparators().empty());
  EXPECT_TRUE(ConstraintCollection().unique_variables().empty());
}

TEST_F(ConstraintCollectionTest, Equalities) {
  ConstraintCollection empty;
  ConstraintCollection one = with_keys({"a"});
  ConstraintCollection ab = with_keys({"a", "b"});
  ConstraintCollection ba = with_keys({"b", "a"});
  ConstraintCollection renamed = with_keys({"a", "b"});
  ASSERT_TRUE(renamed.set_constraint("a", le("other")).ok());
  ConstraintCollection other_rhs;
  ASSERT_TRUE(other_rhs.add_constraint(le(std::nullopt, 2.0), std::string("a")).ok());
  ASSERT_TRUE(other_rhs.add_constraint(le(), std::string("b")).ok());
  struct Case {
    const char* name;
    const ConstraintCollection& a;
    const ConstraintCollection& b;
    bool eq;
    bool equal_contents;
  };
  // == is one-directional: it holds when every entry on the left has an equal constraint under its
  // key on the right, so an empty or smaller left side passes. equal_contents needs both sides to
  // match and ignores names ("names differ").
  const Case cases[] = {
      {"empty left", empty, one, true, false},
      {"empty right", one, empty, false, false},
      {"both empty", empty, empty, true, true},
      {"subset left", one, ab, true, false},
      {"subset right", ab, one, false, false},
      {"other order", ab, ba, true, true},
      {"names differ", ab, renamed, false, true},
      {"rhs differs", ab, other_rhs, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.eq);
    EXPECT_EQ(ConstraintCollection::equal_contents(c.a, c.b), c.equal_contents);
  }
}

TEST_F(ConstraintCollectionTest, Copies) {
  ConstraintCollection cc = with_keys({"b", "a"});
  ConstraintCollection copy = cc.clone();
  EXPECT_EQ(keys_of(copy), keys_of(cc));
  ASSERT_TRUE(copy.remove("b").ok());
  EXPECT_EQ(cc.size(), 2u);

  SharedEnvironment other = env.deep_clone();
  ConstraintCollection moved = cc.clone_with_environment(other);
  EXPECT_EQ(keys_of(moved), keys_of(cc));
  // Every constraint's left side is bound to the other environment.
  for (const auto& e : moved) EXPECT_EQ(e.value.lhs().env().id(), other.id());
  EXPECT_TRUE(ConstraintCollection::equal_contents(moved, cc));
  // Bound to another environment: structurally unequal.
  EXPECT_FALSE(moved == cc);
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// Constraints over two environments per side: every pair of environments is
// compared, the second pair included, though the first pair compares once
// for all the constraints that share it.
TEST(ConstraintCollectionContents, EveryPairOfEnvironmentsIsCompared) {
  using testing_support::add_var;
  using testing_support::constraint;
  using testing_support::linear;
  // Three constraints over a first environment, then one over a second.
  auto build = [](Vtype y_type) {
    const SharedEnvironment first = SharedEnvironment::new_empty();
    const SharedEnvironment second = SharedEnvironment::new_empty();
    const Variable x = add_var(first, "x");
    // y's vtype is the only thing that differs between two builds.
    const Variable y = add_var(second, "y", y_type);
    ConstraintCollection cc;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(cc.add_constraint(constraint(linear(first, {{x, 1.0}}), Comparator::Le, 1.0),
                                    "a" + std::to_string(i))
                      .ok());
    }
    EXPECT_TRUE(cc.add_constraint(constraint(linear(second, {{y, 2.0}}), Comparator::Ge, 0.0), std::string("b")).ok());
    return cc;
  };
  const ConstraintCollection left = build(Vtype::Binary);
  // Separate builds have distinct environments, yet compare equal by contents.
  EXPECT_TRUE(ConstraintCollection::equal_contents(left, build(Vtype::Binary)));
  // Only the last constraint's environments differ (y's type).
  EXPECT_FALSE(ConstraintCollection::equal_contents(left, build(Vtype::Integer)));
}

}  // namespace
}  // namespace ov
