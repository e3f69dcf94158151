// Mappings on huge-page boundaries, and the blocks carved from them. Where
// the system has no mappings, the allocator serves instead;
// a mapping and an allocator block of the same size are told apart by size
// alone, so `release` must be given the size `allocate` was.
#include "core/util/large_buffer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ov {

namespace large_buffer {
namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

#if defined(__linux__)
// A mapping of `bytes` (whole huge pages) starting on a huge-page boundary: one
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
// The room a mapping for `bytes` takes: whole huge pages up to 16 MiB, then
// steps of an eighth of the power of two below, so that buffers of nearly
// the same size (a loop over solutions of varying sample counts) map the
// same room and can take each other's. Room past `bytes` is only reserved:
// nothing touches it, so it is never faulted in.
std::size_t mapping_room(std::size_t bytes) {
  constexpr std::size_t kStepsFrom = std::size_t{16} << 20;
  std::size_t step = kHuge;
  if (bytes > kStepsFrom) step = std::max(kHuge, std::bit_floor(bytes - 1) / 8);
  return (bytes + step - 1) & ~(step - 1);
}

// Freed mappings kept for the next buffer of the same room. A call that
// follows one that freed its buffers (a loop building solutions) then writes
// pages already mapped instead of having the system fault and clear them
// again: 10^6 x 20 `from_arrays` back to back took 88-90 ms each with every
// mapping returned, 66-68 ms with them kept (`from_counts` 72-75 and 64-67;
// bench/python/solution_bench.py W6). Bounded
// so that little stays after the work: at most kKeptBytes in all, each kept
// at most kKeepFor (dropped at the next allocation or release after that),
// and marked free so that the system may take its pages back whenever it
// needs them, without asking (reused after that, a page faults in as new).
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;
constexpr std::chrono::steady_clock::duration kKeepFor = std::chrono::seconds(1);

struct KeptMapping {
  void* base;
  std::size_t room;
  std::chrono::steady_clock::time_point freed;
};

class KeptMappings {
 public:
  // A kept mapping of `room`, or null; drops those kept too long first.
  void* take(std::size_t room) {
    const std::lock_guard lock(mutex_);
    drop_stale(std::chrono::steady_clock::now());
    // The newest first: its pages are the likeliest to be still mapped.
    for (std::size_t i = kept_.size(); i-- > 0;) {
      if (kept_[i].room != room) continue;
      void* p = kept_[i].base;
      bytes_ -= room;
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      return p;
    }
    return nullptr;
  }

  // Keeps a freed mapping, or returns it to the system when it alone is
  // over the bound; the oldest make room for it.
  void keep(void* base, std::size_t room) noexcept {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    drop_stale(now);
    if (room > kKeptBytes || !mark_free(base, room)) {
      ::munmap(base, room);
      return;
    }
    while (bytes_ + room > kKeptBytes) drop_front();
    try {
      kept_.push_back({base, room, now});
      bytes_ += room;
    } catch (...) {
      ::munmap(base, room);
    }
  }

  void drop_all() noexcept {
    const std::lock_guard lock(mutex_);
    while (!kept_.empty()) drop_front();
  }

  std::size_t bytes() {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  static bool mark_free(void* base, std::size_t room) noexcept {
#if defined(MADV_FREE)
    return ::madvise(base, room, MADV_FREE) == 0;
#else
    (void)base;
    (void)room;
    return false;
#endif
  }

  // Kept in the order they were freed: the stale ones lead.
  void drop_stale(std::chrono::steady_clock::time_point now) noexcept {
    while (!kept_.empty() && now - kept_.front().freed >= kKeepFor) drop_front();
  }
  void drop_front() noexcept {
    ::munmap(kept_.front().base, kept_.front().room);
    bytes_ -= kept_.front().room;
    kept_.erase(kept_.begin());
  }

  std::mutex mutex_;
  // Few: at most kKeptBytes of mappings of at least kMappingBytes each.
  std::vector<KeptMapping> kept_;
  std::size_t bytes_ = 0;
};

KeptMappings& kept() {
  // Never destroyed: buffers may be freed by other objects' destructors at exit.
  static KeptMappings* const mappings = new KeptMappings();
  return *mappings;
}
#endif

}  // namespace

void* allocate(std::size_t bytes) {
#if defined(__linux__)
  if (bytes >= kMappingBytes) {
    if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
    const std::size_t room = mapping_room(bytes);
    if (void* p = kept().take(room)) return p;
    if (void* p = map_aligned(room)) return p;
    throw std::bad_alloc();
  }
#endif
  // On a cache line, as a block's stretches are.
  void* p = bytes > SIZE_MAX - 64 ? nullptr : std::aligned_alloc(64, bytes == 0 ? 64 : (bytes + 63) & ~std::size_t{63});
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_zeroed(std::size_t bytes) {
#if defined(__linux__)
  if (bytes >= kMappingBytes) {
    if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
    const std::size_t room = mapping_room(bytes);
    // A kept mapping is cleared here, where a fresh one is cleared by the
    // system as its pages fault in: the same writes, without the faults.
    if (void* p = kept().take(room)) return std::memset(p, 0, bytes);
    if (void* p = map_aligned(room)) return p;
    throw std::bad_alloc();
  }
#endif
  return std::memset(allocate(bytes), 0, bytes);
}

void release(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
#if defined(__linux__)
  if (bytes >= kMappingBytes) {
    kept().keep(p, mapping_room(bytes));
    return;
  }
#endif
  (void)bytes;
  std::free(p);
}

std::size_t kept_bytes() {
#if defined(__linux__)
  return kept().bytes();
#else
  return 0;
#endif
}

void drop_kept() noexcept {
#if defined(__linux__)
  kept().drop_all();
#endif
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
