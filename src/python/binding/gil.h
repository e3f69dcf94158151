// The per-thread record of the interpreter lock and the queue of references
// released without it. Every C entry of the module raises the calling
// thread's count for its duration; a reference dropped while the count is
// zero or below would have to wait in the queue for the next entry.
//
// In this module every drop of a Python reference happens with the
// interpreter lock held (the module never releases it on the normal path and
// native values holding Python objects are released under it), so the queue
// stays empty. The mechanism is kept as small as that allows: the queue is
// looked at only once it exists, and debug builds assert the lock is held.
#pragma once

#include <atomic>

#include "python/binding/ref.h"

namespace ov::py {

namespace gil_detail {
// Initial-exec: one instruction to reach it on every C entry.
extern constinit thread_local long lock_count __attribute__((tls_model("initial-exec")));
extern std::atomic<bool> queue_exists;
void drain_queue();
}  // namespace gil_detail

// Raised for the life of one C entry (and of native code that takes the
// interpreter lock by itself).
class LockCountScope {
 public:
  LockCountScope() {
    ++gil_detail::lock_count;
    if (gil_detail::queue_exists.load(std::memory_order_relaxed)) [[unlikely]]
      gil_detail::drain_queue();
  }
  ~LockCountScope() { --gil_detail::lock_count; }
  LockCountScope(const LockCountScope&) = delete;
  LockCountScope& operator=(const LockCountScope&) = delete;
};

// Drops a reference: at once when this thread holds the interpreter lock
// according to its count, otherwise through the queue.
void release_reference(PyObject* o);

// While waiting with the interpreter lock released the count is 0.
class LockCountSuspend {
 public:
  LockCountSuspend() : saved_(gil_detail::lock_count) { gil_detail::lock_count = 0; }
  ~LockCountSuspend() { gil_detail::lock_count = saved_; }
  LockCountSuspend(const LockCountSuspend&) = delete;
  LockCountSuspend& operator=(const LockCountSuspend&) = delete;

 private:
  long saved_;
};

}  // namespace ov::py
