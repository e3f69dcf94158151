// The panic guard: runs a member's body so that an internal failure inside it
// comes back as a `PyInternalPanicError` "internal panic: …" instead of
// unwinding into CPython. While the body runs, the guard's report hook is the
// process's failure hook: a failure on this thread writes the standard report
// to the error stream and keeps a report with a stack trace in the thread's
// report slot. The hook found before the call is installed again afterwards,
// on every path, so nested guards restore hooks last-in first-out.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "error/internal_failure.h"
#include "python/python_error.h"

namespace ov::unwind {

// The hook installed for the life of a guarded call.
void report_hook(const FailureInfo& info);

// The report last stored on the calling thread, if any. Nothing in the module
// reads it; tests do.
std::optional<std::string> last_report();

// Says that an internal failure occurred; used when the payload is no text.
inline constexpr std::string_view kFallbackText = "an internal failure";

// The guard's error: `PyInternalPanicError` with "internal panic: " and the text.
py::PythonError internal_panic(std::string_view text);
// Out of memory inside a body raises `MemoryError`, as CPython would.
py::PythonError out_of_memory();
// Stores a report for a failure that did not pass through the hook (a C++
// exception of another type), so every failure leaves one.
void report_foreign(std::string_view text);

class HookSwap {
 public:
  HookSwap() : previous_(swap_failure_hook(&report_hook)) {}
  ~HookSwap() { swap_failure_hook(previous_); }
  HookSwap(const HookSwap&) = delete;
  HookSwap& operator=(const HookSwap&) = delete;

 private:
  FailureHook previous_;
};

// `body` returns a `PyResult<T>`; so does the guard.
template <class F>
auto catch_panic(F&& body) -> decltype(body()) {
  using R = decltype(body());
  std::optional<R> result;
  {
    HookSwap swap;
    try {
      result.emplace(body());
    } catch (const InternalFailure& failure) {
      // The hook has already reported it.
      result.emplace(internal_panic(failure.what()));
    } catch (const std::bad_alloc&) {
      result.emplace(out_of_memory());
    } catch (const std::exception& e) {
      report_foreign(e.what());
      result.emplace(internal_panic(e.what()));
    } catch (...) {
      report_foreign(kFallbackText);
      result.emplace(internal_panic(kFallbackText));
    }
  }
  return std::move(*result);
}

}  // namespace ov::unwind
