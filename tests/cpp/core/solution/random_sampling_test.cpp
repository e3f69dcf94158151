/*
 * Tests that Solution::from_random fills one column per variable with seeded draws that follow a
 * fixed reference stream. It also checks that equal rows merge into counts, that an inverted
 * partner gets no column, and that bad ranges fail with set messages. Further tests cover integer
 * draws near 2^63 staying representable and oversized requests throwing std::bad_alloc. Each test
 * builds a SharedEnvironment, adds variables, then calls from_random(count, seed, env, sense).
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"
#include "core/solution/solution.h"

namespace ov {
namespace {

// Wraps two finite bounds in the optional BoundsRequest that add_variable takes.
std::optional<BoundsRequest> bounds(double lo, double hi) {
  return BoundsRequest{Bound::value(lo), Bound::value(hi)};
}

TEST(FromRandomTest, SeededDrawsFollowTheStream) {
  auto env = SharedEnvironment::new_empty();
  ASSERT_TRUE(env.add_variable("b", Vtype::Binary, std::nullopt).ok());
  ASSERT_TRUE(env.add_variable("s", Vtype::Spin, std::nullopt).ok());
  ASSERT_TRUE(env.add_variable("i", Vtype::Integer, bounds(3, 10)).ok());
  ASSERT_TRUE(env.add_variable("r", Vtype::Real, bounds(-1, 1)).ok());
  // Asks for five draws with seed 7 under the Max sense, which the result must carry through.
  auto r = Solution::from_random(5, 7, env, Sense::Max);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Reference draws of seed 7, computed apart from this code from the
  // generator's definition: words 0-4 binary, 5-9 spin, then five integers in
  // [3, 10] and five reals in [-1, 1]. Real values make every row distinct.
  EXPECT_EQ(r->samples.find("b")->values(), (std::vector<double>{0, 0, 0, 0, 0}));
  EXPECT_EQ(r->samples.find("s")->values(), (std::vector<double>{-1, 1, 1, 1, -1}));
  EXPECT_EQ(r->samples.find("i")->values(), (std::vector<double>{10, 4, 5, 4, 8}));
  const std::vector<double> expected{0.2777524052662501, -0.958746944836526, -0.8299128380169916,
                                     -0.252214495410512, 0.25772650925529894};
  EXPECT_EQ(r->samples.find("r")->values(), expected);
  EXPECT_EQ(r->counts, (std::vector<std::uint64_t>(5, 1)));
  EXPECT_EQ(r->sense, Sense::Max);
  // A random solution records timing but no qpu time, and carries no energies, objective values or
  // feasibility.
  ASSERT_TRUE(r->timing.has_value());
  EXPECT_FALSE(r->timing->qpu.has_value());
  EXPECT_FALSE(r->raw_energies || r->obj_values || r->feasible);
  // The same seed must give the same draws.
  auto again = Solution::from_random(5, 7, env, Sense::Max);
  EXPECT_EQ(again->samples.find("r")->values(), expected);
}

TEST(FromRandomTest, AggregatesAndCountsAddUp) {
  auto env = SharedEnvironment::new_empty();
  ASSERT_TRUE(env.add_variable("x", Vtype::Binary, std::nullopt).ok());
  ASSERT_TRUE(env.add_variable("k", Vtype::Integer, bounds(3, 3)).ok());
  // A binary x and an integer k fixed at 3 allow only two distinct rows, x = 0 or 1 with k = 3. So
  // 1000 draws collapse into two samples whose counts sum to 1000.
  auto r = Solution::from_random(1000, 1, env, Sense::Min);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->num_samples(), 2u);
  EXPECT_EQ(r->total_count(), 1000u);
  EXPECT_EQ(r->samples.find("k")->values(), (std::vector<double>{3, 3}));
  // Zero draws and no seed still give one (empty) column per variable, but no counts.
  auto empty = Solution::from_random(0, std::nullopt, env, Sense::Min);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->samples.size(), 2u);
  EXPECT_TRUE(empty->counts.empty());
}

TEST(FromRandomTest, InvertedPartnerGetsNoColumn) {
  Environment raw;
  VarId x = raw.add_variable("x", Vtype::Binary, std::nullopt).value();
  // The inverse partner of x lives in the environment, yet only x appears among the result's
  // names.
  ASSERT_TRUE(raw.insert_inverse(x).ok());
  SharedEnvironment env(std::move(raw));
  auto r = Solution::from_random(3, 0, env, Sense::Min);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->variable_names(), (std::vector<std::string>{"x"}));
}

// The name becomes the test-name suffix, and error is the exact message from_random must fail
// with.
struct RangeCase {
  const char* name;
  Vtype vtype;
  std::optional<BoundsRequest> bounds;
  const char* error;
};

class FromRandomErrorTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FromRandomErrorTest, Fails) {
  auto env = SharedEnvironment::new_empty();
  ASSERT_TRUE(env.add_variable("ok", Vtype::Binary, std::nullopt).ok());
  // The valid binary variable sits beside the bad one, so the failure must come from the
  // parameter's range.
  auto added = env.add_variable("v", GetParam().vtype, GetParam().bounds);
  ASSERT_TRUE(added.ok()) << added.error().message();
  auto r = Solution::from_random(4, 0, env, Sense::Min);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), GetParam().error);
}

// Real with no bounds gives a non-finite uniform range. An integer with an upper bound of 1e19,
// above 2^63, is rejected as unexpected bounds.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromRandomErrorTest,
    ::testing::Values(
        RangeCase{"RealDefaultBounds", Vtype::Real, std::nullopt,
                  "random sampling failed due to: Non-finite range in uniform distribution"},
        RangeCase{"IntegerTooWide", Vtype::Integer, bounds(0, 1e19),
                  "random sampling failed due to: unexpected bounds."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromRandomTest, IntegerDrawsNearTopStayReadable) {
  auto env = SharedEnvironment::new_empty();
  // [2^62 * 2 - 1024, unbounded]: every draw is at least 2^63 - 1024, and
  // about half of them at or above 2^63 - 512, which would round to 2^63.
  ASSERT_TRUE(env.add_variable("i", Vtype::Integer,
                               BoundsRequest{Bound::value(9223372036854774784.0), Bound::unbounded()})
                  .ok());
  // Near 2^63 adjacent doubles are 1024 apart, so each draw must be stored as the lower bound
  // rather than rounded up to 2^63. to_typed_values must then convert the column without throwing.
  auto r = Solution::from_random(64, 5, env, Sense::Min);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const SampleColumn& col = *r->samples.find("i");
  for (double v : col.values()) EXPECT_EQ(v, 9223372036854774784.0);
  EXPECT_NO_THROW((void)col.to_typed_values());
}

TEST(FromRandomTest, UnboundedIntegersStayInRange) {
  auto env = SharedEnvironment::new_empty();
  ASSERT_TRUE(env.add_variable("i", Vtype::Integer, std::nullopt).ok());
  auto r = Solution::from_random(200, 9, env, Sense::Min);
  ASSERT_TRUE(r.ok());
  // With no bounds given, integer draws must lie in [0, 2^63).
  for (double v : r->samples.find("i")->values()) EXPECT_TRUE(v >= 0.0 && v < 9223372036854775808.0);
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// Requests that no memory can hold fail as an allocation before any draw.
class FromRandomHugeTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(FromRandomHugeTest, IsAnAllocationFailure) {
  auto env = SharedEnvironment::new_empty();
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(env.add_variable(name, Vtype::Binary, std::nullopt).ok());
  // The three columns make each requested row count too large to hold, so the call must throw
  // std::bad_alloc rather than fail through its result.
  EXPECT_THROW((void)Solution::from_random(GetParam(), 1, env, Sense::Min), std::bad_alloc);
}

// Row counts of 2^64 - 1, 2^62 and 2^60.
INSTANTIATE_TEST_SUITE_P(Sizes, FromRandomHugeTest,
                         ::testing::Values(~std::uint64_t{0}, std::uint64_t{1} << 62, std::uint64_t{1} << 60));

}  // namespace
}  // namespace ov
