// Mappings, the allocator's room prepared for huge pages, and the blocks
// carved from either: every mapping of the module is made, advised and
// returned here. Where the system has no mappings, the allocator serves
// instead. A mapping and the allocator's memory are told apart by size
// alone, against kOwnMappingBytes, so `release` must be given the size
// `allocate` was.
#include "core/util/large_buffer.h"

#include "core/util/prefault.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ov {

namespace large_buffer {
namespace {

constexpr std::size_t kHuge = kHugePageBytes;
// Room smaller than this is a few pages, faulted in a few microseconds: not
// worth asking the system about.
constexpr std::size_t kPrefaultBytes = std::size_t{64} << 10;

// `bytes` rounded up to whole huge pages (no overflow: callers refuse
// lengths in the upper half).
std::size_t whole_huge_pages(std::size_t bytes) { return (bytes + kHuge - 1) & ~(kHuge - 1); }

#if defined(__linux__)
// The length of a mapping for `bytes`: from a huge page on, whole huge
// pages, so that its last one faults as one huge page too, not as up to 511
// small ones; below, as asked (the system rounds it to small pages). No
// overflow: `map` refuses lengths in the upper half.
std::size_t mapped_length(std::size_t bytes) { return bytes < kHuge ? bytes : whole_huge_pages(bytes); }

// A fresh (zero) mapping for `bytes`, null when refused. The one rule for
// where a mapping lies: from a huge page on, one huge page more is asked for
// and the ends cut off so that it starts on a huge-page boundary, and it is
// advised for huge pages; a smaller one is left as the system places it, in
// small pages (aligned and advised, a 128 KiB block could become a resident
// 2 MiB page).
void* map(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
  const std::size_t length = mapped_length(bytes);
  if (length < kHuge) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  const std::size_t asked = length + kHuge;
  void* raw = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHuge - 1) & ~std::uintptr_t{kHuge - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + length;
  if (start + asked > end) ::munmap(reinterpret_cast<void*>(end), start + asked - end);
  advise_huge_pages(reinterpret_cast<void*>(aligned), length);
  return reinterpret_cast<void*>(aligned);
}

// Returns what `map(bytes)` gave.
void unmap(void* p, std::size_t bytes) noexcept { ::munmap(p, mapped_length(bytes)); }

// A mapping of its own for `bytes`, null below kOwnMappingBytes.
void* map_own(std::size_t bytes) {
  if (bytes < kOwnMappingBytes) return nullptr;
  if (void* p = map(bytes)) return p;
  throw std::bad_alloc();
}
#endif

// Whether [p, p + bytes) is room the allocator took fresh from the system
// and has not written yet: its middle page is not mapped. (Its ends may be:
// the allocator writes its own headers there.)
bool fresh_room(const void* p, std::size_t bytes) noexcept {
  return !page_mapped(static_cast<const char*>(p) + bytes / 2);
}

// Room of the allocator's about to be written whole, prepared when it is
// fresh from the system: the whole huge pages inside it fault one per 2 MiB,
// read first or not, and those never written stay unmapped; the small pages
// at its ends (all of it below a huge page) are mapped for writing in one
// call, where a read first would map the zero page and the write fault
// again.
void prepare_if_fresh(void* p, std::size_t bytes) noexcept {
  if (bytes < kPrefaultBytes || !fresh_room(p, bytes)) return;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + kHuge - 1) & ~std::uintptr_t{kHuge - 1};
  const std::uintptr_t last = (start + bytes) & ~std::uintptr_t{kHuge - 1};
  if (last > first) {
    advise_huge_pages(p, bytes);
    prefault_for_writing(p, first - start);
    prefault_for_writing(reinterpret_cast<void*>(last), start + bytes - last);
  } else {
    prefault_for_writing(p, bytes);
  }
}

void* checked(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// `bytes` of the allocator's starting on a multiple of `align` (a power of
// two, at least a pointer's size), the block it came from noted just before:
// a plain block, not `aligned_alloc`'s, because glibc serves an aligned
// request of a few MB from fresh room every time (a mapping of its own, or
// the heap's top grown again) where a plain one meets the room it freed
// last. Freed by `release_aligned`.
void* allocate_aligned(std::size_t bytes, std::size_t align) {
  if (bytes > SIZE_MAX / 2 - align) throw std::bad_alloc();
  char* raw = static_cast<char*>(checked(std::malloc(bytes + align)));
  const auto at = (reinterpret_cast<std::uintptr_t>(raw) + align) & ~std::uintptr_t{align - 1};
  char* p = reinterpret_cast<char*>(at);
  std::memcpy(p - sizeof(raw), &raw, sizeof(raw));
  return p;
}

void release_aligned(void* p) noexcept {
  char* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(p) - sizeof(raw), sizeof(raw));
  std::free(raw);
}

}  // namespace

void* allocate(std::size_t bytes) {
#if defined(__linux__)
  if (void* p = map_own(bytes)) return p;
#endif
  if (bytes < kLineAlignedBytes) return checked(std::malloc(bytes == 0 ? 1 : bytes));
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  return checked(std::aligned_alloc(kCacheLine, (bytes + kCacheLine - 1) & ~(kCacheLine - 1)));
}

void* allocate_zeroed(std::size_t bytes) {
#if defined(__linux__)
  // Cleared by the system as its pages fault in: not written twice.
  if (void* p = map_own(bytes)) return p;
#endif
  // The allocator skips the clearing where it hands out fresh pages, and
  // clears (so maps) room it hands out again: only fresh room is prepared.
  void* p = checked(std::calloc(bytes == 0 ? 1 : bytes, 1));
  prepare_if_fresh(p, bytes);
  return p;
}

void release(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
#if defined(__linux__)
  if (bytes >= kOwnMappingBytes) {
    unmap(p, bytes);
    return;
  }
#endif
  std::free(p);
}

namespace {

// Frees a block's room: a mapping from kOwnMappingBytes on, else the
// allocator's, placed by `allocate_aligned`.
void release_block(void* p, std::size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes >= kOwnMappingBytes) {
    unmap(p, bytes);
    return;
  }
#endif
  release_aligned(p);
}

}  // namespace

void* allocate_pages(std::size_t bytes) {
  if (bytes == 0) return nullptr;
#if defined(__linux__)
  if (void* p = map(bytes)) return p;
  throw std::bad_alloc();
#else
  return checked(std::calloc(bytes, 1));
#endif
}

void release_pages(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
#if defined(__linux__)
  unmap(p, bytes);
#else
  (void)bytes;
  std::free(p);
#endif
}

void advise_fresh_room(std::size_t bytes) noexcept {
  // Below a huge page no whole one fits.
  if (bytes < kHuge) return;
  void* room = std::malloc(bytes);
  if (room == nullptr) return;
  if (fresh_room(room, bytes)) advise_huge_pages(room, bytes);
  std::free(room);
}

void advise_huge_pages(void* begin, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (begin == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  if (bytes > UINTPTR_MAX - start) return;
  // Whole huge pages only: the partial ones at either end are shared with
  // the neighbouring blocks.
  const std::uintptr_t first = (start + kHuge - 1) & ~std::uintptr_t{kHuge - 1};
  const std::uintptr_t last = (start + bytes) & ~std::uintptr_t{kHuge - 1};
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace large_buffer

BufferBlock::Handle BufferBlock::make(std::size_t bytes) {
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  const std::size_t size = room_for(bytes == 0 ? 1 : bytes);
  char* base = nullptr;
#if defined(__linux__)
  base = static_cast<char*>(large_buffer::map_own(size));
#endif
  if (base == nullptr) {
    // From a huge page on, whole huge pages on their boundaries, as a
    // mapping is: its last one faults as one huge page too.
    if (size >= large_buffer::kHugePageBytes) {
      const std::size_t whole = large_buffer::whole_huge_pages(size);
      base = static_cast<char*>(large_buffer::allocate_aligned(whole, large_buffer::kHugePageBytes));
      large_buffer::prepare_if_fresh(base, whole);
    } else {
      // Smaller blocks are made only by tests (`for_buffers` makes none);
      // they start on a cache line too, as their stretches do.
      base = static_cast<char*>(large_buffer::allocate_aligned(size, kAlign));
    }
  }
  try {
    return Handle(new BufferBlock(base, size));
  } catch (...) {
    large_buffer::release_block(base, size);
    throw;
  }
}

BufferBlock::Handle BufferBlock::for_buffers(std::size_t count, std::size_t bytes_each) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, room_for(bytes_each), &bytes)) throw std::bad_alloc();
  return bytes >= large_buffer::kHugePageBytes ? make(bytes) : Handle();
}

void* BufferBlock::take(std::size_t bytes) noexcept {
  std::size_t at = used_.load(std::memory_order_relaxed);
  if (bytes == 0) return nullptr;
  for (;;) {
    if (bytes > size_ - at) return nullptr;
    const std::size_t next = std::min(size_, at + room_for(bytes));
    if (used_.compare_exchange_weak(at, next, std::memory_order_relaxed)) return base_ + at;
  }
}

void BufferBlock::Handle::drop() noexcept {
  if (block_ == nullptr) return;
  if (block_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    large_buffer::release_block(block_->base_, block_->size_);
    delete block_;
  }
  block_ = nullptr;
}

}  // namespace ov
