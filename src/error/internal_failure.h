// Internal failures: broken invariants, never user errors. They are C++
// exceptions inside the core and are turned into the Python `PyInternalPanicError`
// by the guard at the Python boundary; they never cross a CPython frame.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ov {

class Error;

class InternalFailure : public std::runtime_error {
 public:
  explicit InternalFailure(const std::string& text) : std::runtime_error(text) {}
};

// The common failures, by role. Cold: only broken invariants reach them.
[[noreturn]] void fail(std::string_view text);
// An operation treated as infallible returned an error; the text ends with
// ": " and the error's debug form.
[[noreturn]] void fail_unexpected_error(const Error& error);
[[noreturn]] void fail_missing_value();
[[noreturn]] void fail_index(std::size_t length, std::size_t index);
[[noreturn]] void fail_missing_key();
[[noreturn]] void fail_not_implemented();

}  // namespace ov
