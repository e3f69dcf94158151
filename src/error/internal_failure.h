// Internal failures: broken invariants, never user errors. They are C++
// exceptions inside the core and are turned into the Python `PyInternalPanicError`
// by the guard at the Python boundary; they never cross a CPython frame.
//
// Every failure is reported where it is raised, before the stack unwinds,
// through one process-wide report hook: by default it writes the standard
// report (location and text) to the error stream; the boundary guard swaps in
// a hook that also keeps a per-thread report with a stack trace.
#pragma once

#include <atomic>
#include <cstddef>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ov {

class Error;

// What a report hook sees of a failure at the moment it is raised.
struct FailureInfo {
  std::source_location location;
  std::string_view text;
};

using FailureHook = void (*)(const FailureInfo&);

// Installs `hook` (null means the standard report) and returns the hook it
// replaced. Atomic; never fails.
FailureHook swap_failure_hook(FailureHook hook);
// The installed hook, and installing one without reading the old one: two
// plain atomic accesses, for callers that are already serialised (the
// boundary guard runs under the interpreter lock).
namespace failure_detail {
extern std::atomic<FailureHook> hook;
}
inline FailureHook installed_failure_hook() {
  return failure_detail::hook.load(std::memory_order_acquire);
}
inline void install_failure_hook(FailureHook hook) {
  failure_detail::hook.store(hook, std::memory_order_release);
}
// Writes the standard report of `info` to the error stream.
void standard_failure_report(const FailureInfo& info);
// "internal failure at file:line:column:\n<text>"; the file is named from the
// top of the source tree (the build maps the checkout's own path away).
std::string failure_info_text(const FailureInfo& info);

class InternalFailure : public std::runtime_error {
 public:
  explicit InternalFailure(const std::string& text,
                           std::source_location location = std::source_location::current());
  const std::source_location& location() const { return location_; }

 private:
  std::source_location location_;
};

// The internal failures that the encoded formats prescribe for malformed
// input (an unknown version, lists that do not belong together, a code
// outside its table). Every caller still sees an internal failure; the type
// only tells a reader that ends this way on bad bytes, as designed, apart
// from a broken invariant.
class InputFailure : public InternalFailure {
 public:
  using InternalFailure::InternalFailure;
};

// The common failures, by role. Cold: only broken invariants reach them.
[[noreturn]] void fail(std::string_view text,
                       std::source_location location = std::source_location::current());
// An operation treated as infallible returned an error; the text ends with
// ": " and the error's debug form.
[[noreturn]] void fail_unexpected_error(const Error& error,
                                       std::source_location location = std::source_location::current());
[[noreturn]] void fail_missing_value(std::source_location location = std::source_location::current());
[[noreturn]] void fail_index(std::size_t length, std::size_t index,
                            std::source_location location = std::source_location::current());
[[noreturn]] void fail_missing_key(std::source_location location = std::source_location::current());
[[noreturn]] void fail_not_implemented(std::source_location location = std::source_location::current());

// The same, as an `InputFailure`: for readers of encoded input only.
[[noreturn]] void fail_input(std::string_view text,
                             std::source_location location = std::source_location::current());
[[noreturn]] void fail_input_index(std::size_t length, std::size_t index,
                                   std::source_location location = std::source_location::current());
[[noreturn]] void fail_input_error(const Error& error,
                                   std::source_location location = std::source_location::current());

}  // namespace ov
