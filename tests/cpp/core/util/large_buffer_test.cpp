#include "core/util/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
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

// Every buffer starts on a cache line; those of a mapping's worth start on a
// huge-page boundary, so that the system can map them in huge pages, and
// smaller ones (one byte less on) come from the allocator. Each is written
// to its last byte and given back by size.
TEST(LargeBuffer, MappingsStartOnHugePages) {
  constexpr std::size_t kMapping = large_buffer::kMappingBytes;
  for (std::size_t bytes : {std::size_t{24}, kMapping - 1, kMapping, 3 * kMapping + 8}) {
    void* p = large_buffer::allocate(bytes);
    static_cast<char*>(p)[bytes - 1] = 1;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(at % 64, 0u) << bytes;
#if defined(__linux__)
    if (bytes >= kMapping) {
      EXPECT_EQ(at % (std::uintptr_t{2} << 20), 0u) << bytes;
    }
#endif
    large_buffer::release(p, bytes);
  }
}

// A zeroed buffer is zero, mapped or not, also where a written one of its
// size was just freed.
TEST(LargeBuffer, ZeroedBuffersAreZero) {
  for (std::size_t bytes : {std::size_t{1000}, std::size_t{6} << 20}) {
    auto* dirty = static_cast<unsigned char*>(large_buffer::allocate(bytes));
    std::memset(dirty, 0xAB, bytes);
    large_buffer::release(dirty, bytes);
    auto* zeroed = static_cast<unsigned char*>(large_buffer::allocate_zeroed(bytes));
    EXPECT_TRUE(std::all_of(zeroed, zeroed + bytes, [](unsigned char b) { return b == 0; })) << bytes;
    large_buffer::release(zeroed, bytes);
  }
}

}  // namespace
}  // namespace ov
