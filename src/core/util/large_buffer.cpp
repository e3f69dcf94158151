// Mappings on huge-page boundaries, and the blocks carved from them. Where
// the system has no mappings, the allocator serves instead;
// a mapping and an allocator block of the same size are told apart by size
// alone, so `release` must be given the size `allocate` was.
#include "core/util/large_buffer.h"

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

constexpr std::size_t kHuge = std::size_t{2} << 20;
constexpr std::size_t kPage = std::size_t{4} << 10;

#if defined(__linux__)
// A mapping of `bytes` (whole pages) starting on a huge-page boundary: one
// huge page more is asked for and the ends cut off. Null when refused.
void* map_aligned(std::size_t bytes) {
  const std::size_t asked = bytes + kHuge;
  void* raw = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHuge - 1) & ~std::uintptr_t{kHuge - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + bytes;
  if (start + asked > end) ::munmap(reinterpret_cast<void*>(end), start + asked - end);
#if defined(MADV_HUGEPAGE)
  // A hint: a system that maps huge pages only on request is asked, one that
  // cannot ignores it.
  (void)::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}
#endif

#if defined(__linux__)
std::size_t whole_pages(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

// A mapping of its own for `bytes`, null below kMappingBytes. A fresh
// mapping is zero.
void* map_own(std::size_t bytes) {
  if (bytes < kMappingBytes) return nullptr;
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  if (void* p = map_aligned(whole_pages(bytes))) return p;
  throw std::bad_alloc();
}
#endif

}  // namespace

void* allocate(std::size_t bytes) {
#if defined(__linux__)
  if (void* p = map_own(bytes)) return p;
#endif
  // On a cache line, as a block's stretches are.
  void* p = bytes > SIZE_MAX - 64 ? nullptr : std::aligned_alloc(64, bytes == 0 ? 64 : (bytes + 63) & ~std::size_t{63});
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_zeroed(std::size_t bytes) {
#if defined(__linux__)
  // Cleared by the system as its pages fault in: not written twice.
  if (void* p = map_own(bytes)) return p;
#endif
  return std::memset(allocate(bytes), 0, bytes);
}

void release(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
#if defined(__linux__)
  if (bytes >= kMappingBytes) {
    ::munmap(p, whole_pages(bytes));
    return;
  }
#endif
  (void)bytes;
  std::free(p);
}

}  // namespace large_buffer

BufferBlock::Handle BufferBlock::make(std::size_t bytes) {
  const std::size_t size = bytes == 0 ? kAlign : bytes;
  char* base = static_cast<char*>(large_buffer::allocate(size));
  try {
    return Handle(new BufferBlock(base, size));
  } catch (...) {
    large_buffer::release(base, size);
    throw;
  }
}

BufferBlock::Handle BufferBlock::for_buffers(std::size_t count, std::size_t bytes_each) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, room_for(bytes_each), &bytes)) throw std::bad_alloc();
  return bytes >= large_buffer::kMappingBytes ? make(bytes) : Handle();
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
    large_buffer::release(block_->base_, block_->size_);
    delete block_;
  }
  block_ = nullptr;
}

}  // namespace ov
