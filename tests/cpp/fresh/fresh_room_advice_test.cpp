// Runs in a process of its own: it fixes the allocator's mapping threshold,
// so that blocks of a few MB come from its heap, as they do in a process
// that has freed a large block before.
//
// Room the allocator takes fresh from the system for the lists made next is
// marked for huge pages; room it holds already is left as it is.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../core/util/mapping_flags.h"
#include "core/util/large_buffer.h"

namespace ov {
namespace {

using testing_support::marked_for_huge_pages;

constexpr std::size_t kRoom = std::size_t{16} << 20;
constexpr std::size_t kListBytes = std::size_t{32} << 10;

// Lists of kListBytes filling most of kRoom, as the rows of a QUBO import.
std::vector<std::vector<double>> lists_in_room() {
  std::vector<std::vector<double>> lists;
  lists.reserve(kRoom / kListBytes);
  for (std::size_t made = 0; made + 2 * kListBytes < kRoom; made += kListBytes) {
    lists.emplace_back(kListBytes / sizeof(double), 1.0);
  }
  return lists;
}

TEST(FreshRoomAdvice, MarksOnlyRoomTakenFresh) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own";
#endif
  if (!testing_support::system_has_huge_pages()) GTEST_SKIP() << "the kernel maps no transparent huge pages";
  // Blocks of a few MB from the heap, and freed room kept there.
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 64 << 20), 1);
  ASSERT_EQ(mallopt(M_TRIM_THRESHOLD, 256 << 20), 1);
  // Room the heap holds already, written and freed.
  void* held = std::malloc(kRoom);
  ASSERT_NE(held, nullptr);
  std::memset(held, 1, kRoom);
  // A write right before a free may be dropped: this one must map the room.
  asm volatile("" : : "r"(held) : "memory");
  std::free(held);
  large_buffer::advise_fresh_room(kRoom);
  const auto first = lists_in_room();
  EXPECT_FALSE(marked_for_huge_pages(first[first.size() / 2].data()));
  // With that room taken, room past the end of the heap, which it grows into.
  large_buffer::advise_fresh_room(kRoom);
  const auto second = lists_in_room();
  EXPECT_TRUE(marked_for_huge_pages(second[second.size() / 2].data()));
}

}  // namespace
}  // namespace ov
#endif
