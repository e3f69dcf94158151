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
#include <stdexcept>
#include <string>
#include <type_traits>

#include "error/internal_failure.h"
#include "python/binding/python_error.h"
#include "python/binding/stack_room.h"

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
  } catch (const py::StackExhausted& e) {
    // Not a failure: nothing is reported, and the error stays lazy.
    swap.restore();
    return py::PythonError::with_static(py::recursion_error, e.text);
  } catch (const InternalFailure& failure) {
    // The hook has already reported it.
    swap.restore();
    return internal_panic(failure.what());
  } catch (const std::bad_alloc&) {
    swap.restore();
    return out_of_memory();
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold: out of memory too.
    swap.restore();
    return out_of_memory();
  } catch (const std::exception& e) {
    swap.restore();
    report_foreign(e.what());
    return internal_panic(e.what());
  } catch (...) {
    swap.restore();
    report_foreign(kFallbackText);
    return internal_panic(kFallbackText);
  }
}

}  // namespace ov::unwind
