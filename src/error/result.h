// `Result<T>`: a value or an `Error`. The core's fallible operations return
// one; `OV_TRY` forwards a failure to the caller in one line.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "error/error.h"
#include "error/internal_failure.h"

namespace ov {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> &&
             !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->checked(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  // The value of an operation the caller knows cannot fail here; a failure
  // is an internal failure that names the error.
  T expect() && {
    if (!ok()) fail_unexpected_error(error());
    return std::get<0>(std::move(v_));
  }
  // The same for a step of a reader that stored input can make fail where
  // the format prescribes an internal failure: an `InputFailure`.
  T expect_input() && {
    if (!ok()) fail_input_error(error());
    return std::get<0>(std::move(v_));
  }

 private:
  T& checked() {
    if (!ok()) fail_unexpected_error(std::get<1>(v_));
    return std::get<0>(v_);
  }
  std::variant<T, Error> v_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

// A result is its value or the sixteen-byte error, plus the tag.
static_assert(sizeof(Result<double>) == 3 * sizeof(void*));

}  // namespace ov

#define OV_CONCAT_INNER(a, b) a##b
#define OV_CONCAT(a, b) OV_CONCAT_INNER(a, b)

// `OV_TRY(auto x, expr);` binds the value of `expr` or returns its error.
#define OV_TRY(decl, expr) OV_TRY_IMPL(decl, expr, OV_CONCAT(ov_try_, __LINE__))
#define OV_TRY_IMPL(decl, expr, tmp)                       \
  auto tmp = (expr);                                       \
  if (!tmp.ok()) return std::move(tmp).error();            \
  decl = std::move(tmp).value()

// `OV_CHECK(expr);` returns the error of `expr`, if any, and drops its value.
#define OV_CHECK(expr) OV_CHECK_IMPL(expr, OV_CONCAT(ov_check_, __LINE__))
#define OV_CHECK_IMPL(expr, tmp)                           \
  do {                                                     \
    auto tmp = (expr);                                     \
    if (!tmp.ok()) return std::move(tmp).error();          \
  } while (0)
