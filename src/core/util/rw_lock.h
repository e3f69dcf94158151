// A fair reader-writer lock in one 32-bit word: any number of readers or one
// writer; a writer that waits holds back new readers, so readers cannot starve
// it. Waiting spins briefly, then parks on the word (futex). No time-out, no
// failure state.
//
// Not re-entrant. Every call into the module holds the interpreter lock, so a
// lock already taken is almost always taken by the calling thread itself, and
// waiting for it would wait forever. Each thread therefore records the locks it
// holds, and taking one of them again is an internal failure instead of a hang.
#pragma once

#include <atomic>
#include <cstdint>

namespace ov {

class RwLock {
 public:
  RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();

  // Whether the calling thread holds this lock (in either mode).
  bool held_by_this_thread() const;

 private:
  // Bits 0-15: readers; bit 16: a writer holds the lock; bits 17-31: writers waiting.
  static constexpr std::uint32_t kReaderMask = 0xFFFFu;
  static constexpr std::uint32_t kWriter = 1u << 16;
  static constexpr std::uint32_t kWaitingUnit = 1u << 17;

  std::atomic<std::uint32_t> state_{0};
};

}  // namespace ov
