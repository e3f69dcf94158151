#include "python/transform/adapters/reentry.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "python/transform/adapters/common.h"
#include "transform/base/pass.h"

namespace ov::py {
namespace {

constexpr const char* kWhere = " while running passes";

// Room kept free below a guard: enough for one level of the engine and the
// Python code a pass runs before it reaches the next guard.
constexpr std::size_t kStackReserve = 256 * 1024;

// The lowest address a guard lets this thread's stack reach; 0 before the
// first guard, 1 when the stack's extent cannot be read (nothing is refused).
thread_local std::uintptr_t t_stack_floor = 0;
thread_local std::uintptr_t t_reserve = 0;

std::uintptr_t stack_floor() {
  if (t_stack_floor != 0) return t_stack_floor;
  t_stack_floor = 1;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return t_stack_floor;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr) {
    t_reserve = std::min(kStackReserve, size / 4);
    t_stack_floor = reinterpret_cast<std::uintptr_t>(low) + t_reserve;
  }
  pthread_attr_destroy(&attr);
  return t_stack_floor;
}

// Below the floor, or with `halved`, below half the reserve.
bool stack_low(bool halved) {
  const std::uintptr_t floor = stack_floor();
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (!halved || floor <= 1) return here < floor;
  return here < floor - t_reserve / 2;
}

}  // namespace

ReentryGuard::ReentryGuard(Step step) {
  if (step == Step::NestedPipeline && (scope_ = current_scope()) != nullptr &&
      ++scope_->nesting() > kMaxNestingDepth) {
    PyErr_Format(PyExc_RecursionError, "pipelines and if-else passes nest more than %zu deep", kMaxNestingDepth);
    return;
  }
  if (stack_low(step == Step::ReadAttribute)) {
    PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", kWhere);
    return;
  }
  // An attribute read that runs Python code counts its own frames.
  if (step == Step::ReadAttribute) {
    entered_ = true;
    counted_ = false;
    return;
  }
  entered_ = Py_EnterRecursiveCall(kWhere) == 0;
}

ReentryGuard::~ReentryGuard() {
  if (entered_ && counted_) Py_LeaveRecursiveCall();
  if (scope_ != nullptr) --scope_->nesting();
}

Error recursion_interrupt() {
  Ref e = PythonError::fetch().take_value();
  record_interrupt(e.copy());
  Error inner(ErrorKind::Internal, exception_message(e.get()));
  return wrapped_with_cause(std::move(inner), std::move(e));
}

}  // namespace ov::py
