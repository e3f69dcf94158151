#include "python/binding/stack_room.h"

#include <Python.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace ov::py {
namespace {

// The reserve is a quarter of the stack, at most kMaxReserve: enough for one
// level of the engine and the Python code a pass runs before it starts the
// engine again, which is what lies between two checks, plus the refusal. One
// level takes about 12 KiB, the refusal a few; kMinReserve keeps room for
// both on a small stack (a thread made after `threading.stack_size(32768)`),
// which is refused at once rather than given a quarter too short to unwind
// in. Sanitized builds pad every frame, so their reserve is larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kFrameScale = 4;
#else
constexpr std::size_t kFrameScale = 1;
#endif
constexpr std::size_t kMaxReserve = 256 * 1024 * kFrameScale;
constexpr std::size_t kMinReserve = 32 * 1024 * kFrameScale;

// The lowest address a check lets this thread's stack reach and the reserve
// above the stack's end; 0 before the first check, 1 when the stack's extent
// cannot be read (nothing is refused).
thread_local std::uintptr_t t_floor = 0;
thread_local std::uintptr_t t_reserve = 0;

std::uintptr_t stack_floor() {
  if (t_floor != 0) return t_floor;
  t_floor = 1;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return t_floor;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr) {
    t_reserve = std::clamp(size / 4, kMinReserve, kMaxReserve);
    t_floor = reinterpret_cast<std::uintptr_t>(low) + t_reserve;
  }
  pthread_attr_destroy(&attr);
  return t_floor;
}

}  // namespace

bool stack_short(bool half) {
  const std::uintptr_t floor = stack_floor();
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (!half || floor <= 1) return here < floor;
  return here < floor - t_reserve / 2;
}

void raise_recursion_error(const char* text) { PyErr_SetString(PyExc_RecursionError, text); }

}  // namespace ov::py
