#include "core/util/large_buffer.h"

#include <gtest/gtest.h>

#include "mapping_flags.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// From kLineAlignedBytes on, a buffer of its own starts on a cache line,
// whether the allocator carves it from its heap or maps it (from 128 kB
// on, 16 bytes into a page). Several of a size are held at once, so that
// an allocator's run of neighbouring blocks would show its 16-byte steps.
// Sizes that are no whole number of lines, on either side of the floor,
// are usable to their last byte: every byte is written, and the
// allocator's block holds them all (a size rounded down to lines would
// leave up to 63 bytes of the buffer in its neighbour).
TEST(LargeBuffer, BuffersOfTheirOwnStartOnCacheLines) {
  constexpr std::size_t kFloor = large_buffer::kLineAlignedBytes;
  for (std::size_t bytes : {kFloor - 1, kFloor, kFloor + 1, kFloor + 63, std::size_t{8000}, std::size_t{8063},
                            std::size_t{16000}, std::size_t{131135}, std::size_t{800000}, std::size_t{800063},
                            large_buffer::kOwnMappingBytes - 8}) {
    std::vector<char*> held;
    for (char mark = 'a'; mark < 'e'; ++mark) {
      auto* p = static_cast<char*>(large_buffer::allocate(bytes));
      std::memset(p, mark, bytes);
#if defined(__GLIBC__)
      EXPECT_GE(malloc_usable_size(p), bytes) << bytes;
#endif
      if (bytes >= kFloor) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % large_buffer::kCacheLine, 0u) << bytes;
      }
      held.push_back(p);
    }
    // Each still holds its own mark throughout.
    for (char* p : held) {
      EXPECT_EQ(std::count(p, p + bytes, p[0]), static_cast<std::ptrdiff_t>(bytes)) << bytes;
      large_buffer::release(p, bytes);
    }
  }
  // A list of floats of that size takes its room there.
  ValueList list;
  list.reserve(1000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.data()) % large_buffer::kCacheLine, 0u);
}

// Blocks below a huge page held together, each written whole with a mark of
// its own, keep their bytes: none overlaps another, and none starts on the
// allocator's own pointer, where the pointer the block is freed by would be
// written over the allocator's header (the sanitizer reports that write).
TEST(BufferBlock, SmallBlocksHeldTogetherKeepTheirBytes) {
  for (std::size_t bytes : {std::size_t{64}, std::size_t{1000}, std::size_t{4000}}) {
    std::vector<std::pair<BufferBlock::Handle, unsigned char*>> run;
    for (int i = 0; i < 16; ++i) {
      BufferBlock::Handle block = BufferBlock::make(bytes);
      auto* p = static_cast<unsigned char*>(block.get()->take(bytes));
      ASSERT_NE(p, nullptr) << bytes;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << bytes;
      std::memset(p, 'a' + i, bytes);
      run.emplace_back(std::move(block), p);
    }
    for (const auto& [block, p] : run) {
      EXPECT_EQ(std::count(p, p + bytes, p[0]), static_cast<std::ptrdiff_t>(bytes)) << bytes;
    }
  }
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A small block made where the allocator's pointer is on a cache line
// already starts past it, leaving room before its start for the pointer it
// is freed by. The allocator is given such a pointer back just before the
// block asks for room of that size, which it then hands out again (glibc's
// caches of small sizes are last in, first out), so this holds wherever the
// heap lies.
TEST(BufferBlock, ASmallBlockStartsPastTheAllocatorsPointer) {
  constexpr std::size_t kBytes = 64;
  constexpr std::size_t kLine = large_buffer::kCacheLine;
  // What the block asks the allocator for: its room and a line to align it by.
  const std::size_t request = BufferBlock::room_for(kBytes) + kLine;
  std::vector<void*> held;
  char* on_a_line = nullptr;
  while (on_a_line == nullptr) {
    ASSERT_LT(held.size(), 1024u) << "the allocator hands out no pointer on a cache line";
    auto* p = static_cast<char*>(std::malloc(request));
    ASSERT_NE(p, nullptr);
    if (reinterpret_cast<std::uintptr_t>(p) % kLine == 0) {
      on_a_line = p;
    } else {
      held.push_back(p);
    }
  }
  const auto line_at = reinterpret_cast<std::uintptr_t>(on_a_line);
  std::free(on_a_line);
  BufferBlock::Handle block = BufferBlock::make(kBytes);
  for (void* p : held) std::free(p);
  const auto past = static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(block.get()->take(kBytes)) - line_at);
  ASSERT_TRUE(past >= 0 && past <= static_cast<std::ptrdiff_t>(kLine))
      << "the allocator did not hand out the room it was given back";
  EXPECT_GE(past, static_cast<std::ptrdiff_t>(sizeof(void*))) << "the block starts on the allocator's pointer";
  // A block that did has written over the allocator's header, and freeing
  // it would end the process at once: it is kept, so that the failure and
  // the tests after it are reported (the heap around it may still fail at
  // exit).
  if (past < static_cast<std::ptrdiff_t>(sizeof(void*))) (void)new BufferBlock::Handle(std::move(block));
}

#if __GLIBC_PREREQ(2, 33)
// A block goes back to the allocator whole when dropped, whether the
// allocator carved it from its heap or mapped it: the bytes it counts in use
// come back to where they were (a block of its own is no room of the
// allocator's at all).
TEST(BufferBlock, DroppedBlocksGiveTheirRoomBack) {
  const auto in_use = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  constexpr std::size_t kHuge = large_buffer::kHugePageBytes;
  constexpr std::size_t kOwn = large_buffer::kOwnMappingBytes;
  const auto make_and_drop = [](std::size_t bytes) {
    BufferBlock::Handle block = BufferBlock::make(bytes);
    static_cast<char*>(block.get()->take(bytes))[bytes - 1] = 1;
  };
  for (std::size_t bytes : {std::size_t{1000}, kHuge, 3 * kHuge + 8, kOwn - 64, kOwn}) {
    // The first one in: the allocator may keep the small record of a block
    // for the next one, and counts it in use meanwhile.
    make_and_drop(bytes);
    const std::size_t before = in_use();
    for (int i = 0; i < 4; ++i) make_and_drop(bytes);
    EXPECT_EQ(in_use(), before) << bytes;
  }
}
#endif
#endif

#if defined(__linux__)
// Whether the page holding `p` is mapped: `mincore` refuses unmapped pages.
bool in_a_mapping(const void* p) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  return ::mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) & ~(page - 1)), 1, &resident) == 0;
}

// Whether any page of [p, p + bytes) is mapped.
bool any_page_mapped(const char* p, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t at = 0; at < bytes; at += page) {
    if (in_a_mapping(p + at)) return true;
  }
  return bytes > 0 && in_a_mapping(p + bytes - 1);
}

using testing_support::marked_for_huge_pages;

// A kernel built without transparent huge pages takes no advice for them.
bool system_has_huge_pages() { return ::access("/sys/kernel/mm/transparent_hugepage", F_OK) == 0; }

// The bytes a mapping for `bytes` holds: from a huge page on, whole huge pages.
std::size_t whole_huge_pages(std::size_t bytes) {
  constexpr std::size_t kHuge = large_buffer::kHugePageBytes;
  return bytes < kHuge ? bytes : (bytes + kHuge - 1) / kHuge * kHuge;
}
#endif

// A buffer of its own, or a block, is the allocator's below kOwnMappingBytes
// (one byte less on) and a mapping from there, whole huge pages on their
// boundaries, marked for huge pages: its last huge page is mapped to its
// end, so that it too can fault in as one. A block of the allocator's is
// whole huge pages on their boundaries too from kHugePageBytes on (its room
// is marked only when fresh from the system, which a process of its own
// shows). Each is written to its last byte and given back.
TEST(LargeBuffer, MappingsAreWholeHugePages) {
  constexpr std::size_t kOwn = large_buffer::kOwnMappingBytes;
  const auto expect_whole_huge_pages = [](char* p, std::size_t bytes, bool mapped) {
#if defined(__linux__)
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % large_buffer::kHugePageBytes, 0u) << bytes;
    EXPECT_TRUE(in_a_mapping(p + whole_huge_pages(bytes) - 1)) << bytes;
    if (mapped && system_has_huge_pages()) {
      EXPECT_TRUE(marked_for_huge_pages(p)) << bytes;
    }
#else
    (void)p;
    (void)bytes;
    (void)mapped;
#endif
  };
  for (std::size_t bytes : {std::size_t{24}, large_buffer::kHugePageBytes, kOwn - 1, kOwn, kOwn + 8}) {
    auto* p = static_cast<char*>(large_buffer::allocate(bytes));
    p[bytes - 1] = 1;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << bytes;
    if (bytes >= kOwn) expect_whole_huge_pages(p, bytes, true);
    large_buffer::release(p, bytes);
  }
  for (std::size_t bytes : {large_buffer::kHugePageBytes, 3 * large_buffer::kHugePageBytes + 8, kOwn - 8, kOwn}) {
    BufferBlock::Handle block = BufferBlock::make(bytes);
    auto* first = static_cast<char*>(block.get()->take(bytes));
    ASSERT_NE(first, nullptr) << bytes;
    first[bytes - 1] = 1;
    expect_whole_huge_pages(first, bytes, bytes >= kOwn);
  }
}

#if defined(__linux__)
// A list that grows out of its block gives back the room it grew into, when
// it grows again and when it goes: only the block's own stretches stay with
// the block. The room is large enough to be a mapping of its own, whose
// return is seen.
TEST(BufferBlock, RoomGrownIntoIsGivenBack) {
  BufferBlock::Handle handle = BufferBlock::make(BufferBlock::room_for(8 * sizeof(double)));
  constexpr std::size_t kMapped = large_buffer::kOwnMappingBytes / sizeof(double);
  const double* first_room = nullptr;
  const double* second_room = nullptr;
  {
    ValueList list{BufferAllocator<double>(handle)};
    list.reserve(8);
    ASSERT_TRUE(handle.get()->holds(list.data()));
    list.reserve(kMapped);
    first_room = list.data();
    EXPECT_TRUE(in_a_mapping(first_room));
    list.reserve(2 * kMapped);
    second_room = list.data();
    EXPECT_FALSE(in_a_mapping(first_room));
    EXPECT_TRUE(in_a_mapping(second_room));
  }
  EXPECT_FALSE(in_a_mapping(second_room));
}
#endif

#if defined(__linux__)
// Pages of the system's own are zero and go back to it the moment they are
// freed, whatever their size, each of the whole huge pages a mapping took;
// only from a huge page on do they start on a huge-page boundary, and only
// then are they marked for huge pages.
TEST(LargeBuffer, PagesAreReturnedAtOnce) {
  EXPECT_EQ(large_buffer::allocate_pages(0), nullptr);
  large_buffer::release_pages(nullptr, 0);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kHuge = large_buffer::kHugePageBytes;
  for (std::size_t bytes : {std::size_t{1}, std::size_t{128} << 10, kHuge - 1, kHuge, kHuge + 8}) {
    auto* p = static_cast<unsigned char*>(large_buffer::allocate_pages(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(at % page, 0u) << bytes;
    if (bytes >= kHuge) {
      EXPECT_EQ(at % kHuge, 0u) << bytes;
    } else {
      // A small block marked so could fault in as a resident huge page.
      EXPECT_FALSE(marked_for_huge_pages(p)) << bytes;
    }
    EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char b) { return b == 0; })) << bytes;
    std::memset(p, 0xCD, bytes);
    large_buffer::release_pages(p, bytes);
    EXPECT_FALSE(any_page_mapped(reinterpret_cast<char*>(p), whole_huge_pages(bytes))) << bytes;
  }
}
#endif

// The huge-page advice is a hint: over a block holding data, in whole huge
// pages or not, it changes no byte; a copy advised past the threshold equals
// its source.
TEST(LargeBuffer, HugePageAdviceChangesNoByte) {
  std::vector<std::uint64_t> block((std::size_t{6} << 20) / sizeof(std::uint64_t));
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = i * 0x9E3779B97F4A7C15ull;
  const std::vector<std::uint64_t> before = block;
  large_buffer::advise_huge_pages(block.data() + 1, block.size() * sizeof(std::uint64_t) - 16);
  large_buffer::advise_huge_pages(block.data(), 4096);
  large_buffer::advise_huge_pages(block.data() + 1, SIZE_MAX);
  large_buffer::advise_huge_pages(nullptr, std::size_t{64} << 20);
  EXPECT_EQ(block, before);

  std::vector<std::uint64_t> large(large_buffer::kOwnMappingBytes / sizeof(std::uint64_t) + 3);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = i ^ 0xA5A5A5A5ull;
  EXPECT_EQ(copy_advised(large), large);
  EXPECT_TRUE(copy_advised(std::vector<std::uint64_t>{}).empty());
}

// A zeroed buffer is zero, mapped or not, below a huge page or not, also
// where a written one of its size was just freed.
TEST(LargeBuffer, ZeroedBuffersAreZero) {
  for (std::size_t bytes : {std::size_t{1000}, std::size_t{1} << 20, std::size_t{6} << 20,
                            large_buffer::kOwnMappingBytes + 8}) {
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
