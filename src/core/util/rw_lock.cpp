#include "core/util/rw_lock.h"

#include <cstddef>

#include "error/internal_failure.h"

namespace ov {
namespace {

// The locks the calling thread holds. A thread holds at most a handful at a
// time; past the table's size nothing more is recorded.
constexpr std::size_t kMaxTracked = 16;
struct HeldLocks {
  const RwLock* locks[kMaxTracked];
  std::size_t count = 0;
};
thread_local HeldLocks held;

bool is_held(const RwLock* lock) {
  for (std::size_t i = 0; i < held.count && i < kMaxTracked; ++i) {
    if (held.locks[i] == lock) return true;
  }
  return false;
}

void note_acquired(const RwLock* lock) {
  if (held.count < kMaxTracked) held.locks[held.count] = lock;
  ++held.count;
}

void note_released(const RwLock* lock) {
  std::size_t n = held.count < kMaxTracked ? held.count : kMaxTracked;
  for (std::size_t i = n; i-- > 0;) {
    if (held.locks[i] == lock) {
      for (std::size_t k = i + 1; k < n; ++k) held.locks[k - 1] = held.locks[k];
      break;
    }
  }
  --held.count;
}

void refuse_reentry(const RwLock* lock) {
  if (is_held(lock)) [[unlikely]] {
    fail("lock taken again by the thread that holds it");
  }
}

inline void cpu_relax() { __builtin_ia32_pause(); }

constexpr int kSpins = 64;

}  // namespace

bool RwLock::held_by_this_thread() const { return is_held(this); }

void RwLock::lock_shared() {
  refuse_reentry(this);
  int spins = 0;
  std::uint32_t s = state_.load(std::memory_order_relaxed);
  for (;;) {
    if ((s & ~kReaderMask) == 0 && (s & kReaderMask) != kReaderMask) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        break;
      }
      continue;
    }
    if (spins++ < kSpins) {
      cpu_relax();
    } else {
      state_.wait(s, std::memory_order_relaxed);
    }
    s = state_.load(std::memory_order_relaxed);
  }
  note_acquired(this);
}

void RwLock::unlock_shared() {
  std::uint32_t prev = state_.fetch_sub(1, std::memory_order_release);
  // The last reader out wakes a writer that waits for the readers to drain.
  if ((prev & kReaderMask) == 1 && prev >= kWaitingUnit) state_.notify_all();
  note_released(this);
}

void RwLock::lock() {
  refuse_reentry(this);
  std::uint32_t s = state_.fetch_add(kWaitingUnit, std::memory_order_relaxed) + kWaitingUnit;
  int spins = 0;
  for (;;) {
    if ((s & (kReaderMask | kWriter)) == 0) {
      if (state_.compare_exchange_weak(s, s - kWaitingUnit + kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        break;
      }
      continue;
    }
    if (spins++ < kSpins) {
      cpu_relax();
    } else {
      state_.wait(s, std::memory_order_relaxed);
    }
    s = state_.load(std::memory_order_relaxed);
  }
  note_acquired(this);
}

void RwLock::unlock() {
  state_.fetch_sub(kWriter, std::memory_order_release);
  state_.notify_all();
  note_released(this);
}

}  // namespace ov
