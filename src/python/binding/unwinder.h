// The panic guard: runs a member's body so that an internal failure inside it
// comes back as a `PyInternalPanicError` "internal panic: …" instead of
// unwinding into CPython. While the body runs, the guard's report hook is the
// process's failure hook: a failure on this thread writes the standard report
// to the error stream and keeps a report with a stack trace in the thread's
// report slot. The hook found before the call is installed again afterwards,
// on every path, so nested guards restore hooks last-in first-out.
//
// Here too is the one translation of C++ exceptions into Python errors, for
// both places that catch them: the guard, and the C entries (binding.h),
// which catch what is thrown outside any guarded body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/internal_failure.h"
#include "python/binding/python_error.h"

namespace ov::unwind {

// The hook installed for the life of a guarded call.
void report_hook(const FailureInfo& info);

// The report last stored on the calling thread, if any. Nothing in the module
// reads it; tests do.
std::optional<std::string> last_report();

// Says that an internal failure occurred; used when the payload is no text.
inline constexpr std::string_view kFallbackText = "an internal failure";

// Stores a report for a failure that did not pass through the hook (a C++
// exception of another type), so every failure leaves one.
void report_foreign(std::string_view text);

// The exception in flight as a Python error. Call only inside a catch
// handler: each rethrows the current exception once and maps its type, the
// same way at both places; what they answer differs only as follows.
//
//   caught                        at the guard               at an entry
//   StackExhausted                `RecursionError` with its static text
//   InternalFailure               `PyInternalPanicError`     `InternalFailure` (the
//                                 "internal panic: <text>"   binding layer's), "<text>"
//   std::bad_alloc, length_error  `MemoryError`, no arguments
//   another std::exception        as InternalFailure         as InternalFailure
//                                 (and a report: it passed no hook)
//   anything else                 as another std::exception, with kFallbackText
//
// The guard's answer is a lazy error, as a body's own errors are; making it
// may throw (out of memory), and an enclosing guard or the entry catches that.
// An entry raises at once and allocates nothing for `MemoryError`.
[[gnu::cold]] py::PythonError error_at_guard();
[[gnu::cold]] void raise_at_entry() noexcept;

// Guarded calls on different threads never interleave (they run under the
// interpreter lock), so taking the hook out and installing ours need no
// atomic exchange: a load and two stores.
class HookSwap {
 public:
  HookSwap() : previous_(installed_failure_hook()) { install_failure_hook(&report_hook); }
  ~HookSwap() { restore(); }
  HookSwap(const HookSwap&) = delete;
  HookSwap& operator=(const HookSwap&) = delete;
  // Puts the previous hook back (once).
  void restore() {
    if (!restored_) install_failure_hook(previous_);
    restored_ = true;
  }

 private:
  FailureHook previous_;
  bool restored_ = false;
};

// `body` returns a `PyResult<T>`; so does the guard. The previous hook is back
// in place before a failure is looked at.
template <class F>
auto catch_panic(F&& body) -> decltype(body()) {
  HookSwap swap;
  try {
    return body();
  } catch (...) {
    swap.restore();
    return error_at_guard();
  }
}

}  // namespace ov::unwind
