#include "core/util/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <thread>
#include <utility>

namespace ov {
namespace {

bool inside(const BufferBlock& block, const ValueList& list) { return block.holds(list.data()); }

// A block hands out whole cache lines in order until it is full; lists
// made with it take their room there, and copies and lists that outgrow
// their stretch take room of their own, keeping their values.
TEST(BufferBlock, ListsTakeStretchesInOrder) {
  BufferBlock::Handle handle = BufferBlock::make(2 * BufferBlock::room_for(100 * sizeof(double)));
  BufferBlock& block = *handle.get();
  ValueList first{BufferAllocator<double>(handle)};
  first.reserve(100);
  ValueList second{BufferAllocator<double>(handle)};
  second.reserve(3);
  EXPECT_TRUE(inside(block, first));
  EXPECT_TRUE(inside(block, second));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second.data()) - reinterpret_cast<std::uintptr_t>(first.data()),
            BufferBlock::room_for(100 * sizeof(double)));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second.data()) % 64, 0u);
  // What is left is too little for 100 more values: those come from elsewhere.
  ValueList third{BufferAllocator<double>(handle)};
  third.reserve(100);
  EXPECT_FALSE(inside(block, third));
  EXPECT_EQ(block.take(0), nullptr);

  second.assign({1.0, 2.0, 3.0});
  const ValueList copy = second;
  EXPECT_FALSE(inside(block, copy));
  EXPECT_EQ(copy.get_allocator().block().get(), nullptr);
  second.resize(1000, 4.0);  // out of its stretch
  EXPECT_FALSE(inside(block, second));
  EXPECT_EQ(second[2], 3.0);
  EXPECT_EQ(copy, (std::vector<double>{1.0, 2.0, 3.0}));
  // A list moved keeps its stretch and its block.
  ValueList moved = std::move(first);
  EXPECT_TRUE(inside(block, moved));
}

// An uninitialised stretch is appended after the values a list holds, in
// the room it has (its block's stretch) or in new room when it has too little.
TEST(BufferBlock, UninitializedStretchesFollowTheValues) {
  BufferBlock::Handle handle = BufferBlock::make(BufferBlock::room_for(8 * sizeof(double)));
  ValueList list{BufferAllocator<double>(handle)};
  list.reserve(8);
  list.push_back(1.0);
  double* at = append_uninitialized(list, 3);
  EXPECT_TRUE(inside(*handle.get(), list));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(at, list.data() + 1);
  at[0] = 2.0, at[1] = 3.0, at[2] = 4.0;
  EXPECT_EQ(append_uninitialized(list, 0), list.data() + 4);
  at = append_uninitialized(list, 100);
  EXPECT_FALSE(inside(*handle.get(), list));
  ASSERT_EQ(list.size(), 104u);
  EXPECT_EQ(at, list.data() + 4);
  list.resize(4);
  EXPECT_EQ(list, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

// Buffers of a mapping's worth start on a huge-page boundary, so that the
// system can map them in huge pages; smaller ones come from the allocator.
TEST(LargeBuffer, MappingsStartOnHugePages) {
  for (std::size_t bytes : {large_buffer::kMappingBytes, 3 * large_buffer::kMappingBytes + 8}) {
    void* p = large_buffer::allocate(bytes);
    static_cast<char*>(p)[bytes - 1] = 1;
#if defined(__linux__)
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t{2} << 20), 0u) << bytes;
#endif
    large_buffer::release(p, bytes);
  }
  void* small = large_buffer::allocate(24);
  large_buffer::release(small, 24);
}

#if defined(__linux__)
// A freed mapping serves the next buffer of its room (sizes a little apart
// share one), keeps no more than its bound, and goes back to the system a
// second after it was freed.
TEST(LargeBuffer, FreedMappingsAreKeptBriefly) {
  large_buffer::drop_kept();
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  void* first = large_buffer::allocate(20 * kMiB);
  static_cast<char*>(first)[0] = 1;
  large_buffer::release(first, 20 * kMiB);
  EXPECT_EQ(large_buffer::kept_bytes(), 20 * kMiB);
  void* again = large_buffer::allocate(19 * kMiB + 5);  // the same room
  EXPECT_EQ(again, first);
  EXPECT_EQ(large_buffer::kept_bytes(), 0u);
  static_cast<char*>(again)[19 * kMiB + 4] = 2;
  large_buffer::release(again, 19 * kMiB + 5);
  void* other = large_buffer::allocate(40 * kMiB);  // another room
  EXPECT_NE(other, first);
  large_buffer::release(other, 40 * kMiB);
  EXPECT_EQ(large_buffer::kept_bytes(), 60 * kMiB);

  // Over the bound, the oldest go first; one buffer over it is not kept.
  void* big = large_buffer::allocate(240 * kMiB);
  large_buffer::release(big, 240 * kMiB);
  EXPECT_EQ(large_buffer::kept_bytes(), 240 * kMiB);
  void* huge = large_buffer::allocate(300 * kMiB);
  large_buffer::release(huge, 300 * kMiB);
  EXPECT_EQ(large_buffer::kept_bytes(), 240 * kMiB);

  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  void* small = large_buffer::allocate(4 * kMiB);  // drops the stale ones first
  EXPECT_EQ(large_buffer::kept_bytes(), 0u);
  large_buffer::release(small, 4 * kMiB);
  large_buffer::drop_kept();
  EXPECT_EQ(large_buffer::kept_bytes(), 0u);
}

// A zeroed buffer is zero when it reuses a kept mapping that was written.
TEST(LargeBuffer, ZeroedBuffersAreZeroOnKeptMappingsToo) {
  large_buffer::drop_kept();
  constexpr std::size_t kBytes = std::size_t{6} << 20;
  auto* dirty = static_cast<unsigned char*>(large_buffer::allocate(kBytes));
  std::memset(dirty, 0xAB, kBytes);
  large_buffer::release(dirty, kBytes);
  auto* zeroed = static_cast<unsigned char*>(large_buffer::allocate_zeroed(kBytes));
  EXPECT_EQ(zeroed, dirty);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + kBytes, [](unsigned char b) { return b == 0; }));
  large_buffer::release(zeroed, kBytes);
  large_buffer::drop_kept();
}
#endif

}  // namespace
}  // namespace ov
