/*
 * Tests the single-owner variable environment. It covers ids handed out by a counter and never
 * reused, the name and bounds rules a new variable must pass and the order they are checked in,
 * fallback names, inverse partners, cloning, lookups after removals, equality, and the sampling
 * ranges derived from bounds. Each test builds its own Environment, so no state passes between
 * tests. Lookups by a missing name or id return an error, while removing, reading the record of or
 * inverting a missing id raises InternalFailure.
 */
#include "core/environment/environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <unordered_map>
#include <utility>

namespace ov {
namespace {

// An absent request, so each vtype gets its default bounds; this differs from a present request
// whose two sides are both absent, which Binary and Spin still refuse.
const std::optional<BoundsRequest> kNoBounds;

// Wraps two optional sides into a present request; an absent side falls back to the vtype's
// default (for Integer, a missing lower bound becomes 0).
std::optional<BoundsRequest> request(std::optional<Bound> lo, std::optional<Bound> hi) {
  return BoundsRequest{lo, hi};
}

// Names in the order `variables()` yields them, which is creation order with removed entries
// skipped.
std::vector<std::string> names(const Environment& env) {
  std::vector<std::string> out;
  for (const auto& e : env.variables()) out.push_back(e.value.name);
  return out;
}

// Ids come from a counter: after x=0, y=1 and z=2, removing 1 does not free it, so w gets 3 and
// `next_id` is 4.
TEST(EnvironmentTest, IdsAreNeverReused) {
  Environment env;
  EXPECT_EQ(*env.add_variable("x", Vtype::Binary, kNoBounds), 0u);
  EXPECT_EQ(*env.add_variable("y", Vtype::Binary, kNoBounds), 1u);
  EXPECT_EQ(*env.add_variable("z", Vtype::Binary, kNoBounds), 2u);
  env.remove_variable(1);
  EXPECT_EQ(*env.add_variable("w", Vtype::Binary, kNoBounds), 3u);
  EXPECT_EQ(names(env), (std::vector<std::string>{"x", "z", "w"}));
  EXPECT_FALSE(env.contains("y"));
  EXPECT_EQ(env.get(1).error().message(), "variable does not exist: 1");
  EXPECT_EQ(env.id_of("y").error().message(), "variable does not exist: y");
  EXPECT_EQ(env.vtype_of("q").error().message(), "variable does not exist: q");
  // A removed id is an error for lookups but an internal failure for removal and `record`.
  EXPECT_THROW(env.remove_variable(1), InternalFailure);
  EXPECT_THROW((void)env.record(1), InternalFailure);
  EXPECT_EQ(env.next_id(), 4u);
}

struct NameCase {
  const char* name;
  const char* error;  // nullptr when valid
};

class VariableNameTest : public ::testing::TestWithParam<NameCase> {};

// A rejected name must leave the environment empty, so the name check runs before anything is
// stored.
TEST_P(VariableNameTest, Rule) {
  Environment env;
  auto r = env.add_variable(GetParam().name, Vtype::Real, kNoBounds);
  if (GetParam().error == nullptr) {
    EXPECT_TRUE(r.ok()) << r.error().message();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), GetParam().error);
    EXPECT_EQ(env.size(), 0u);
  }
}

constexpr const char* kStart = "must start with an alphabetic character.";
constexpr const char* kChars = "must only contain alphanumeric characters, '_', ',', ')' or '('";

// The first byte must be an ASCII letter, so the empty name, a digit, '_', '(', '~' or a non-ASCII
// byte fails the start rule. Later bytes may also be digits, '_', ',', '(' or ')'; a space, '-' or
// a non-ASCII byte fails the second rule.
INSTANTIATE_TEST_SUITE_P(
    Names, VariableNameTest,
    ::testing::Values(NameCase{"x", nullptr}, NameCase{"x_1", nullptr}, NameCase{"x(2,3)", nullptr},
                      NameCase{"Q1(a,b)", nullptr}, NameCase{"a,", nullptr}, NameCase{"A1_b", nullptr},
                      NameCase{"", "variable name '' invalid: must start with an alphabetic character."},
                      NameCase{"1x", "variable name '1x' invalid: must start with an alphabetic character."},
                      NameCase{"_x", "variable name '_x' invalid: must start with an alphabetic character."},
                      NameCase{"(", "variable name '(' invalid: must start with an alphabetic character."},
                      NameCase{"\xc3\xa9x", "variable name '\xc3\xa9x' invalid: must start with an alphabetic character."},
                      NameCase{"a b", "variable name 'a b' invalid: must only contain alphanumeric characters, '_', ',', ')' or '('"},
                      NameCase{"x-1", "variable name 'x-1' invalid: must only contain alphanumeric characters, '_', ',', ')' or '('"},
                      NameCase{"x\xc3\xa9", "variable name 'x\xc3\xa9' invalid: must only contain alphanumeric characters, '_', ',', ')' or '('"},
                      NameCase{"~x", "variable name '~x' invalid: must start with an alphabetic character."}));

struct BoundsCase {
  Vtype vtype;
  std::optional<BoundsRequest> requested;
  std::optional<Bounds> expected;
  const char* error;
};

class BoundsTest : public ::testing::TestWithParam<BoundsCase> {};

// Normalisation yields full bounds or one error text, compared exactly; `Bounds` has no printer,
// so equality is checked with EXPECT_TRUE.
TEST_P(BoundsTest, Normalise) {
  const BoundsCase& c = GetParam();
  auto r = normalise_bounds(c.requested, c.vtype);
  if (c.expected) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(*r == *c.expected);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

const Bound U = Bound::unbounded();
Bound V(double x) { return Bound::value(x); }
constexpr double kInf = std::numeric_limits<double>::infinity();

// Defaults are [0,1] for Binary and InvertedBinary, [-1,1] for Spin and [0, unbounded) for Integer
// and Real. Binary and Spin refuse any request, but InvertedBinary accepts a lower bound of 0 and
// keeps [0,1]. Integer refuses non-integral, infinite and NaN values and names both sides when
// both fail. Real accepts a lower bound above the upper (5 over 1), and keeps -inf as a value,
// distinct from unbounded.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundsTest,
    ::testing::Values(
        BoundsCase{Vtype::Binary, std::nullopt, Bounds{V(0), V(1)}, nullptr},
        BoundsCase{Vtype::InvertedBinary, std::nullopt, Bounds{V(0), V(1)}, nullptr},
        BoundsCase{Vtype::Spin, std::nullopt, Bounds{V(-1), V(1)}, nullptr},
        BoundsCase{Vtype::Integer, std::nullopt, Bounds{V(0), U}, nullptr},
        BoundsCase{Vtype::Real, std::nullopt, Bounds{V(0), U}, nullptr},
        BoundsCase{Vtype::Binary, request(V(0), V(1)), std::nullopt,
                   "invalid bounds: cannot set bounds for vtype Binary"},
        BoundsCase{Vtype::Spin, request(std::nullopt, std::nullopt), std::nullopt,
                   "invalid bounds: cannot set bounds for vtype Spin"},
        BoundsCase{Vtype::Integer, request(V(0.5), U), std::nullopt,
                   "invalid bounds: Invalid lower bound for integer variable."},
        BoundsCase{Vtype::Integer, request(U, V(2.5)), std::nullopt,
                   "invalid bounds: Invalid upper bound for integer variable."},
        BoundsCase{Vtype::Integer, request(V(0.5), V(2.5)), std::nullopt,
                   "invalid bounds: Invalid lower and upper bound for integer variable."},
        BoundsCase{Vtype::Integer, request(V(0), V(kInf)), std::nullopt,
                   "invalid bounds: Invalid upper bound for integer variable."},
        BoundsCase{Vtype::Integer, request(V(std::nan("")), std::nullopt), std::nullopt,
                   "invalid bounds: Invalid lower bound for integer variable."},
        BoundsCase{Vtype::Integer, request(V(-3), V(7)), Bounds{V(-3), V(7)}, nullptr},
        BoundsCase{Vtype::Integer, request(std::nullopt, V(10)), Bounds{V(0), V(10)}, nullptr},
        BoundsCase{Vtype::Integer, request(std::nullopt, std::nullopt), Bounds{V(0), U}, nullptr},
        BoundsCase{Vtype::InvertedBinary, request(V(0), std::nullopt), Bounds{V(0), V(1)}, nullptr},
        BoundsCase{Vtype::Real, request(V(5), V(1)), Bounds{V(5), V(1)}, nullptr},
        BoundsCase{Vtype::Real, request(V(-kInf), U), Bounds{V(-kInf), U}, nullptr}));

// A second "x" with bounds Binary refuses reports the taken name, not the bounds, so the taken
// check runs before the bounds check; the environment keeps its one variable.
TEST(EnvironmentTest, ChecksRunInOrderNameThenTakenThenBounds) {
  Environment env;
  ASSERT_TRUE(env.add_variable("x", Vtype::Binary, kNoBounds).ok());
  auto r = env.add_variable("x", Vtype::Binary, request(V(0), V(1)));
  EXPECT_EQ(r.error().message(), "variable exists: x");
  EXPECT_EQ(env.size(), 1u);
}

// When the name is taken, a suffixed name is tried. The same clash on "x" again produces the same
// fallback, which is now taken, so the third call fails with that name.
TEST(EnvironmentTest, FallbackNameUsesTheHolderId) {
  Environment env;
  ASSERT_EQ(*env.add_variable("x", Vtype::Binary, kNoBounds), 0u);
  VarId second = *env.add_variable_with_fallback("x", Vtype::Binary, kNoBounds);
  EXPECT_EQ(env.record(second).name, "x_bM");
  auto third = env.add_variable_with_fallback("x", Vtype::Binary, kNoBounds);
  EXPECT_EQ(third.error().message(), "variable exists: x_bM");
  // A free name needs no fallback; other errors come back from the first try.
  EXPECT_EQ(env.record(*env.add_variable_with_fallback("y", Vtype::Real, kNoBounds)).name, "y");
  // An invalid name is reported from the first attempt; no fallback is tried.
  EXPECT_EQ(env.add_variable_with_fallback("1y", Vtype::Real, kNoBounds).error().kind(),
            ErrorKind::VariableNameInvalid);
  // The second attempt can fail where the first did not get to.
  ASSERT_TRUE(env.add_variable("s", Vtype::Real, kNoBounds).ok());
  // "s" is taken, so the first attempt stops before the bounds; the fallback attempt reaches the
  // bounds check and fails there.
  EXPECT_EQ(env.add_variable_with_fallback("s", Vtype::Spin, request(V(0), V(1))).error().message(),
            "invalid bounds: cannot set bounds for vtype Spin");
  // Extra numbers change the suffix, so "y" gets a different fallback than the plain call would
  // give.
  const std::uint64_t numbers[] = {3};
  EXPECT_EQ(env.record(*env.add_variable_with_fallback("y", Vtype::Real, kNoBounds, numbers)).name,
            "y_Ef");
}

TEST(EnvironmentTest, InverseLinksBothWays) {
  Environment env;
  // Ids 0..6 in this order put "x" at 3 and the one Spin variable "d" at 4.
  for (const char* n : {"a", "b", "c", "x", "d", "e", "f"}) {
    ASSERT_TRUE(env.add_variable(n, n[0] == 'd' ? Vtype::Spin : Vtype::Binary, kNoBounds).ok());
  }
  // The partner takes the next id (7), is named "~x", is InvertedBinary with [0,1], and each
  // record points at the other.
  VarId inv = *env.insert_inverse(3);
  EXPECT_EQ(inv, 7u);
  EXPECT_EQ(env.next_id(), 8u);
  EXPECT_EQ(env.record(3).inverse, std::optional<VarId>(7));
  const VariableRecord& partner = env.record(7);
  EXPECT_EQ(partner.name, "~x");
  EXPECT_EQ(partner.vtype, Vtype::InvertedBinary);
  EXPECT_EQ(partner.inverse, std::optional<VarId>(3));
  EXPECT_TRUE(partner.bounds == (Bounds{V(0), V(1)}));
  // Inverting again fails because the partner's name is taken; Spin and InvertedBinary cannot be
  // inverted; a missing id raises InternalFailure.
  EXPECT_EQ(env.insert_inverse(3).error().message(), "variable exists: ~x");
  EXPECT_EQ(env.insert_inverse(4).error().message(), "invalid inversion: vtype Spin cannot be inverted");
  EXPECT_EQ(env.insert_inverse(7).error().message(),
            "invalid inversion: vtype InvertedBinary cannot be inverted");
  EXPECT_THROW((void)env.insert_inverse(99), InternalFailure);
  // Removing one partner leaves the other's link in place.
  env.remove_variable(3);
  EXPECT_EQ(env.record(7).inverse, std::optional<VarId>(3));
}

TEST(EnvironmentTest, CloneHasNewIdAndEqualContents) {
  Environment env;
  ASSERT_TRUE(env.add_variable("x", Vtype::Binary, kNoBounds).ok());
  ASSERT_TRUE(env.add_variable("n", Vtype::Integer, request(V(-2), V(9))).ok());
  ASSERT_TRUE(env.insert_inverse(0).ok());
  // The clone keeps ids, names, the counter and inverse links (0 to 2) but gets a larger
  // environment id, so `eq` tells it from the original. Adding to the clone leaves the original
  // unchanged.
  Environment copy = env.clone_with_new_id();
  EXPECT_GT(copy.id(), env.id());
  EXPECT_EQ(names(copy), names(env));
  EXPECT_EQ(copy.next_id(), env.next_id());
  EXPECT_EQ(copy.record(0).inverse, std::optional<VarId>(2));
  // Full equality demands the same environment id.
  EXPECT_FALSE(env.eq(copy));
  EXPECT_TRUE(env.eq(env));
  ASSERT_TRUE(copy.add_variable("only_in_copy", Vtype::Real, kNoBounds).ok());
  EXPECT_FALSE(env.contains("only_in_copy"));
}

// Lookups by name follow the records through single removals (early and
// late in the order), batch removals and names taken again after removal;
// a clone looks up alike.
TEST(EnvironmentTest, NameLookupsFollowRemovals) {
  // A fixed seed keeps the removal sequence the same on every run.
  std::mt19937 rng(7);
  Environment env;
  std::unordered_map<std::string, VarId> live;
  std::vector<std::string> gone;
  // Every live name must map to its id. A removed name must be absent unless it was added again,
  // since `gone` keeps names that later came back and may repeat.
  auto check = [&](const Environment& e) {
    ASSERT_EQ(e.size(), live.size());
    for (const auto& [name, id] : live) ASSERT_EQ(e.find_id(name), std::optional<VarId>(id)) << name;
    for (const auto& name : gone) {
      if (!live.count(name)) {
        ASSERT_FALSE(e.contains(name)) << name;
      }
    }
  };
  auto add = [&](const std::string& name) {
    live[name] = *env.add_variable(name, Vtype::Real, kNoBounds);
  };
  for (int i = 0; i < 600; ++i) add("v" + std::to_string(i));
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> order;
    for (const auto& e : env.variables()) order.push_back(e.value.name);
    // One removal near either end, then a batch of three, then two names back.
    const std::string& one = order[round % 2 ? order.size() - 1 - rng() % 8 : rng() % 8];
    env.remove_variable(live[one]);
    gone.push_back(one);
    live.erase(one);
    check(env);
    std::vector<VarId> batch;
    for (int k = 0; k < 3; ++k) {
      // Picks come from the snapshot taken before the single removal, so a name already removed is
      // skipped; the batch can hold fewer than three ids.
      const std::string& name = order[rng() % order.size()];
      if (!live.count(name)) continue;
      batch.push_back(live[name]);
      gone.push_back(name);
      live.erase(name);
    }
    env.remove_variables(batch);
    for (int k = 0; k < 2; ++k) {
      const std::string& back = gone[rng() % gone.size()];
      // A name that came back gets a new id from the counter, which `live` records.
      if (!live.count(back)) add(back);
    }
    check(env);
  }
  check(env.clone_with_new_id());
}

// Full equality compares bounds as doubles, so a NaN lower bound makes an environment unequal to
// itself.
TEST(EnvironmentTest, FullEqualityComparesBoundsAsDoubles) {
  Environment env;
  ASSERT_TRUE(env.add_variable("r", Vtype::Real, request(V(std::nan("")), U)).ok());
  EXPECT_FALSE(env.eq(env));
}

// Unbounded real sides become ±max double. Unbounded integer sides become INT64_MIN and INT64_MAX,
// and finite ones are rounded inward: -2.7 and 3.9 give -2 and 3. -2^63 fits exactly, while 2^63,
// NaN and -inf cannot be turned into an int64 range and fail.
TEST(EnvironmentTest, SamplingRanges) {
  constexpr double kMax = std::numeric_limits<double>::max();
  EXPECT_EQ(real_range(Bounds{U, U}), std::pair(-kMax, kMax));
  EXPECT_EQ(real_range(Bounds{V(-1.5), V(2)}), std::pair(-1.5, 2.0));
  using P = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(*integer_range(Bounds{V(0), U}), P(0, INT64_MAX));
  EXPECT_EQ(*integer_range(Bounds{U, V(1)}), P(INT64_MIN, 1));
  EXPECT_EQ(*integer_range(Bounds{V(-2.7), V(3.9)}), P(-2, 3));
  EXPECT_EQ(*integer_range(Bounds{V(-9223372036854775808.0), V(0)}), P(INT64_MIN, 0));
  for (Bounds bad : {Bounds{V(0), V(9223372036854775808.0)}, Bounds{V(std::nan("")), V(0)},
                     Bounds{V(-kInf), V(0)}}) {
    EXPECT_EQ(integer_range(bad).error().message(),
              "random sampling failed due to: unexpected bounds.");
  }
}

// `make` checks bounds against the vtype but not the name, so a name `add_variable` would refuse
// is stored as given, with no partner.
TEST(EnvironmentTest, RecordMakeChecksBoundsNotName) {
  auto r = VariableRecord::make("~anything goes", Vtype::Integer, request(V(1), V(4)));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->name, "~anything goes");
  EXPECT_FALSE(r->inverse.has_value());
  EXPECT_EQ(VariableRecord::make("x", Vtype::Binary, request(V(0), V(1))).error().kind(),
            ErrorKind::InvalidBounds);
  EXPECT_EQ(inverted_name("x"), "~x");
}

// A record keeps its type and partner in the padding of its bounds: writing
// the bounds, directly or through a reference, must leave them alone, and
// the partner id may take any value, the largest included.
TEST(EnvironmentTest, RecordFieldsSurviveWritesToTheBounds) {
  VariableRecord r = VariableRecord::make("x", Vtype::Integer, request(V(1), V(4))).expect();
  VariableRecord s = VariableRecord::make("y", Vtype::Real, std::nullopt).expect();
  r.inverse = std::numeric_limits<VarId>::max();
  // The bounds are written three ways. The reference write copies y's Real default [0, unbounded)
  // into r, and the swap then trades two equal bounds, so r ends with [0, unbounded) while both
  // vtypes and r's partner, the largest id, stay as set.
  r.bounds = Bounds{V(-3), Bound::unbounded()};
  Bounds& via_reference = r.bounds;
  via_reference = s.bounds;
  std::swap(r.bounds, s.bounds);
  EXPECT_EQ(r.vtype, Vtype::Integer);
  EXPECT_EQ(r.inverse, std::optional<VarId>(std::numeric_limits<VarId>::max()));
  EXPECT_EQ(s.vtype, Vtype::Real);
  EXPECT_FALSE(s.inverse.has_value());
  EXPECT_EQ(r.bounds, (Bounds{V(0), Bound::unbounded()}));
  r.inverse = std::nullopt;
  EXPECT_EQ(r.inverse, OptionalVarId());
}

}  // namespace
}  // namespace ov
