#include "core/util/prefault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ov {
namespace {

// Mapping pages ahead is only a hint: whatever the range (unaligned, too
// small to be worth a call, empty, reaching past the end of the address
// space), the bytes around and inside it keep what was written there.
TEST(PrefaultTest, ChangesNoByteForAnyRange) {
  std::vector<std::uint8_t> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<std::uint8_t> before = block;
  struct Range {
    std::size_t from, bytes;
  };
  for (const Range r : {Range{0, block.size()}, Range{3, block.size() - 5}, Range{100, 4000}, Range{0, 0},
                        Range{block.size() / 2, block.size() / 2}}) {
    prefault_for_writing(block.data() + r.from, r.bytes);
  }
  prefault_for_writing(block.data() + 1, SIZE_MAX);
  prefault_for_writing(nullptr, 1 << 20);
  EXPECT_EQ(block, before);
}

TEST(PrefaultTest, PrefaultedVectorHoldsItsValue) {
  for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{1} << 18}) {
    const std::vector<std::uint32_t> v = prefaulted_vector<std::uint32_t>(n, 0xFFFFFFFFu);
    ASSERT_EQ(v.size(), n);
    for (std::uint32_t x : v) ASSERT_EQ(x, 0xFFFFFFFFu);
    const std::vector<double> zeros = prefaulted_vector<double>(n);
    for (double x : zeros) ASSERT_EQ(x, 0.0);
  }
}

}  // namespace
}  // namespace ov
