// The one answer of a decoder that decompresses: its value, or why it
// failed, as one value with one tag. A failure is either the reader's
// `Error` or a decompression failure with zstd's text, which has no `Error`
// kind of its own (the binding layer raises it as `OSError`). A caller
// unpacks one channel: `ok()`, then the value or `failure()`; a step that
// cannot fail in the reader's own way (decompression alone) answers the same
// type, so a failure is forwarded up in one line, never re-wrapped.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "error/error.h"
#include "error/result.h"

namespace ov {

// A decompression failure, with zstd's text (raised in Python as `OSError`).
struct DecompressionError {
  std::string text;
};

// Why a decode failed: exactly one of the two.
using ReadFailure = std::variant<Error, DecompressionError>;

template <class T>
class [[nodiscard]] Decoded {
 public:
  Decoded(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Decoded(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  Decoded(DecompressionError error) : v_(std::in_place_index<2>, std::move(error)) {}
  Decoded(ReadFailure failure) : v_(from_failure(std::move(failure))) {}
  // A reader's result, its error kept as it is.
  Decoded(Result<T> r) : Decoded(r.ok() ? Decoded(std::move(r).value()) : Decoded(std::move(r).error())) {}

  bool ok() const { return v_.index() == 0; }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Decoded*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Decoded*>(this)->checked(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Decoded*>(this)->checked(); }

  // The decompression failure, if that is the failure.
  const DecompressionError* decompression_error() const { return std::get_if<2>(&v_); }
  // The failure; only when not `ok()`.
  ReadFailure failure() && {
    if (ok()) fail("a decode that succeeded has no failure");
    if (v_.index() == 1) return std::get<1>(std::move(v_));
    return std::get<2>(std::move(v_));
  }

 private:
  T& checked() {
    if (v_.index() == 1) fail_unexpected_error(std::get<1>(v_));
    if (v_.index() == 2) fail("unexpected decompression failure: " + std::get<2>(v_).text);
    return std::get<0>(v_);
  }
  using Variant = std::variant<T, Error, DecompressionError>;
  static Variant from_failure(ReadFailure failure) {
    if (auto* e = std::get_if<Error>(&failure)) return Variant(std::in_place_index<1>, std::move(*e));
    return Variant(std::in_place_index<2>, std::get<DecompressionError>(std::move(failure)));
  }
  Variant v_;
};

}  // namespace ov

// `OV_DECODED_TRY(auto x, expr);` binds the value of the `Decoded` `expr` or
// returns its failure, whichever channel it came by.
#define OV_DECODED_TRY(decl, expr) OV_DECODED_TRY_IMPL(decl, expr, OV_CONCAT(ov_decoded_try_, __LINE__))
#define OV_DECODED_TRY_IMPL(decl, expr, tmp)                  \
  auto tmp = (expr);                                          \
  if (!tmp.ok()) return std::move(tmp).failure();             \
  decl = std::move(tmp).value()
