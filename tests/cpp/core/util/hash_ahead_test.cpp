// Values computed ahead of their use: each item's value is the one its fill
// gave, every item is filled once, in order, a fixed distance before it is
// taken, and never past the count (a loop over a longer list than the one
// hashed reads nothing past the shorter one's end).
#include "core/util/hash_ahead.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ov {
namespace {

struct Case {
  std::size_t count;  // items the fill may read
  std::size_t taken;  // items the loop takes (at most `count`)
};

class HashAheadTest : public ::testing::TestWithParam<Case> {};

TEST_P(HashAheadTest, FillsEachItemOnceInOrderAheadOfItsUse) {
  constexpr std::size_t kDistance = 4;
  const Case c = GetParam();
  std::vector<std::string> events;
  auto ahead = hash_ahead<kDistance, std::size_t>(c.count, [&](std::size_t k, std::size_t& slot) {
    ASSERT_LT(k, c.count);
    events.push_back("fill " + std::to_string(k));
    slot = 1000 + k;
  });
  std::vector<std::string> expected;
  for (std::size_t k = 0; k < kDistance && k < c.count; ++k) expected.push_back("fill " + std::to_string(k));
  for (std::size_t k = 0; k < c.taken; ++k) {
    const std::size_t& value = ahead.take(k);
    events.push_back("take " + std::to_string(k));
    if (k + kDistance < c.count) expected.push_back("fill " + std::to_string(k + kDistance));
    expected.push_back("take " + std::to_string(k));
    EXPECT_EQ(value, 1000 + k);
  }
  EXPECT_EQ(events, expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, HashAheadTest,
                         ::testing::Values(Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{5, 5}, Case{37, 37},
                                           // The loop stops early (a failure): nothing more is filled.
                                           Case{37, 10}, Case{3, 1}));

// A value stays valid while the next items are filled: the ring holds
// twice the distance.
TEST(HashAhead, ValueOutlivesTheFillOfLaterItems) {
  constexpr std::size_t kDistance = 2;
  auto ahead = hash_ahead<kDistance, std::string>(
      100, [](std::size_t k, std::string& slot) { slot = "item " + std::to_string(k); });
  for (std::size_t k = 0; k + 1 < 100; k += 2) {
    const std::string& value = ahead.take(k);
    EXPECT_EQ(value, "item " + std::to_string(k));
    EXPECT_EQ(ahead.take(k + 1), "item " + std::to_string(k + 1));
    EXPECT_EQ(value, "item " + std::to_string(k));
  }
}

}  // namespace
}  // namespace ov
