#include "core/util/rw_lock.h"

#include <cstddef>
#include <optional>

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
__attribute__((tls_model("initial-exec"))) thread_local HeldLocks held;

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

// No bench contends a lock (bench/core/environment_bench.cpp BM_ReadGuard
// takes it alone); not tuned.
constexpr int kSpins = 64;

// Spins briefly, then parks on the word, until `next` allows a transition
// from the observed state and the swap to it succeeds.
template <class Next>
void acquire(std::atomic<std::uint32_t>& state, Next next) {
  int spins = 0;
  std::uint32_t s = state.load(std::memory_order_relaxed);
  for (;;) {
    if (std::optional<std::uint32_t> to = next(s)) {
      if (state.compare_exchange_weak(s, *to, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    if (spins++ < kSpins) {
      cpu_relax();
    } else {
      state.wait(s, std::memory_order_relaxed);
    }
    s = state.load(std::memory_order_relaxed);
  }
}

}  // namespace

bool RwLock::held_by_this_thread() const { return is_held(this); }

void RwLock::lock_shared() {
  refuse_reentry(this);
  acquire(state_, [](std::uint32_t s) -> std::optional<std::uint32_t> {
    if ((s & ~kReaderMask) != 0 || (s & kReaderMask) == kReaderMask) return std::nullopt;
    return s + 1;
  });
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
  // Announce the waiting writer first: from now on no new reader gets in.
  state_.fetch_add(kWaitingUnit, std::memory_order_relaxed);
  acquire(state_, [](std::uint32_t s) -> std::optional<std::uint32_t> {
    if ((s & (kReaderMask | kWriter)) != 0) return std::nullopt;
    return s - kWaitingUnit + kWriter;
  });
  note_acquired(this);
}

void RwLock::unlock() {
  state_.fetch_sub(kWriter, std::memory_order_release);
  state_.notify_all();
  note_released(this);
}

}  // namespace ov
