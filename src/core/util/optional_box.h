// `OptionalBox<T>`: an optional value held out of line, behind one owning
// pointer. It answers the part of `std::optional`'s interface the core uses,
// so a rarely present member costs one pointer instead of its full size
// inline, and the value is allocated only when first set. A copy is a deep
// copy; a move hands the pointer over and leaves the source absent (a moved
// `std::optional` would stay engaged with a moved-from value). Equality
// compares presence, then contents.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace ov {

template <class T>
class OptionalBox {
 public:
  OptionalBox() noexcept = default;
  OptionalBox(std::nullopt_t) noexcept {}
  OptionalBox(const OptionalBox& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& other) {
    if (this == &other) return *this;
    if (!other.value_) {
      value_.reset();
    } else if (value_) {
      *value_ = *other.value_;
    } else {
      value_ = std::make_unique<T>(*other.value_);
    }
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }
  // Stores `v`, reusing the held value's storage when present.
  OptionalBox& operator=(T v) {
    if (value_) {
      *value_ = std::move(v);
    } else {
      value_ = std::make_unique<T>(std::move(v));
    }
    return *this;
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return value_ != nullptr; }
  // Unchecked, as `std::optional`'s: the value must be present.
  T& operator*() noexcept { return *value_; }
  const T& operator*() const noexcept { return *value_; }
  T* operator->() noexcept { return value_.get(); }
  const T* operator->() const noexcept { return value_.get(); }
  T& value() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }

  // A fresh value in place of any held one.
  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace ov
