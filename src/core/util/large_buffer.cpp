// Mappings and the blocks carved from them: every mapping of the module is
// made, advised and returned here. Where the system has no mappings, the
// allocator serves instead. A mapping and the allocator's memory are told
// apart by size alone, against the threshold of their kind
// (kOwnMappingBytes for a buffer of its own, kHugePageBytes for a block), so
// `release` must be given the size `allocate` was.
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

#if defined(__linux__)
// The length of a mapping for `bytes`: from a huge page on, whole huge
// pages, so that its last one faults as one huge page too, not as up to 511
// small ones; below, as asked (the system rounds it to small pages). No
// overflow: `map` refuses lengths in the upper half.
std::size_t mapped_length(std::size_t bytes) { return bytes < kHuge ? bytes : (bytes + kHuge - 1) & ~(kHuge - 1); }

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

// A mapping of its own for `bytes`, null below `from` (at least a huge
// page).
void* map_own(std::size_t bytes, std::size_t from) {
  if (bytes < from) return nullptr;
  if (void* p = map(bytes)) return p;
  throw std::bad_alloc();
}
#endif

void* checked(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Frees what `map_own(bytes, from)` or the allocator gave.
void release_from(void* p, std::size_t bytes, std::size_t from) noexcept {
  if (p == nullptr) return;
#if defined(__linux__)
  if (bytes >= from) {
    unmap(p, bytes);
    return;
  }
#endif
  (void)bytes;
  (void)from;
  std::free(p);
}

}  // namespace

void* allocate(std::size_t bytes) {
#if defined(__linux__)
  if (void* p = map_own(bytes, kOwnMappingBytes)) return p;
#endif
  if (bytes < kLineAlignedBytes) return checked(std::malloc(bytes == 0 ? 1 : bytes));
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  return checked(std::aligned_alloc(kCacheLine, (bytes + kCacheLine - 1) & ~(kCacheLine - 1)));
}

void* allocate_zeroed(std::size_t bytes) {
#if defined(__linux__)
  // Cleared by the system as its pages fault in: not written twice.
  if (void* p = map_own(bytes, kOwnMappingBytes)) return p;
#endif
  // The allocator skips the clearing where it hands out fresh pages.
  return checked(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void release(void* p, std::size_t bytes) noexcept { release_from(p, bytes, kOwnMappingBytes); }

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
  // The block's own ends are written by the allocator; its middle is not.
  if (!page_mapped(static_cast<const char*>(room) + bytes / 2)) advise_huge_pages(room, bytes);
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
  base = static_cast<char*>(large_buffer::map_own(size, large_buffer::kHugePageBytes));
#endif
  // A block below a mapping's worth (made only by tests: `for_buffers`
  // makes none) starts on a cache line too, as its stretches do.
  if (base == nullptr) base = static_cast<char*>(large_buffer::checked(std::aligned_alloc(kAlign, size)));
  try {
    return Handle(new BufferBlock(base, size));
  } catch (...) {
    large_buffer::release_from(base, size, large_buffer::kHugePageBytes);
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
    large_buffer::release_from(block_->base_, block_->size_, large_buffer::kHugePageBytes);
    delete block_;
  }
  block_ = nullptr;
}

}  // namespace ov
