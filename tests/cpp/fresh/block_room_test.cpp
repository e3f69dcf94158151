// Runs in a process of its own: it sets the allocator's mapping threshold.
//
// A block of a few MB (the columns of a solution made in one call) is the
// allocator's, on huge-page boundaries. Fresh from the system, it is marked
// for huge pages, whether the allocator maps it for itself (as in a new
// process) or carves it from a heap grown for it; room the heap holds
// already, mapped in small pages, is left as it is.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "../core/util/mapping_flags.h"
#include "core/util/large_buffer.h"

namespace ov {
namespace {

using testing_support::marked_for_huge_pages;
using testing_support::system_has_huge_pages;

constexpr std::size_t kBytes = std::size_t{6} << 20;

// A block for kBytes, on a huge-page boundary, its room written whole.
struct WrittenBlock {
  BufferBlock::Handle block;
  char* room;
};
WrittenBlock written_block() {
  BufferBlock::Handle block = BufferBlock::make(kBytes);
  auto* p = static_cast<char*>(block.get()->take(kBytes));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % large_buffer::kHugePageBytes, 0u);
  std::memset(p, 1, kBytes);
  return {std::move(block), p};
}

bool marked(const WrittenBlock& b) { return marked_for_huge_pages(b.room + kBytes / 2); }

TEST(BlockRoom, FreshRoomIsMarkedForHugePages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own, which the thresholds do not reach";
#endif
  if (!system_has_huge_pages()) GTEST_SKIP() << "the kernel maps no transparent huge pages";
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 << 10), 1);
  EXPECT_TRUE(marked(written_block()));
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 64 << 20), 1);
  ASSERT_EQ(mallopt(M_TRIM_THRESHOLD, 256 << 20), 1);
  const WrittenBlock from_heap = written_block();
  EXPECT_TRUE(marked(from_heap));
  // Room the heap holds already, written and freed, is taken again.
  void* held = std::malloc(2 * kBytes);
  ASSERT_NE(held, nullptr);
  std::memset(held, 1, 2 * kBytes);
  // A write right before a free may be dropped: this one must map the room.
  asm volatile("" : : "r"(held) : "memory");
  std::free(held);
  EXPECT_FALSE(marked(written_block()));
}

}  // namespace
}  // namespace ov
#endif
