// An optional variable id in five bytes with an alignment of one: a flag and
// the id's bytes. A record places it in the padding after its bounds, which
// keeps a variable's record at 64 bytes; every id value stays usable, since
// the flag, not a reserved id, marks the absent state. It reads like a
// `std::optional<VarId>` (whose value it converts to) but hands out the id
// by value.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

namespace ov {

class OptionalVarId {
 public:
  using Id = std::uint32_t;

  constexpr OptionalVarId() noexcept = default;
  constexpr OptionalVarId(std::nullopt_t) noexcept {}
  OptionalVarId(Id id) noexcept { set(id); }
  OptionalVarId(const std::optional<Id>& id) noexcept {
    if (id) set(*id);
  }

  OptionalVarId& operator=(std::nullopt_t) noexcept {
    *this = OptionalVarId();
    return *this;
  }
  OptionalVarId& operator=(Id id) noexcept {
    set(id);
    return *this;
  }

  bool has_value() const noexcept { return has_ != 0; }
  explicit operator bool() const noexcept { return has_ != 0; }
  // Only meaningful when a value is present.
  Id operator*() const noexcept {
    Id id;
    std::memcpy(&id, bytes_, sizeof id);
    return id;
  }
  Id value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  Id value_or(Id fallback) const noexcept { return has_value() ? **this : fallback; }
  void reset() noexcept { *this = OptionalVarId(); }
  operator std::optional<Id>() const noexcept { return has_value() ? std::optional<Id>(**this) : std::nullopt; }

  // An absent id keeps zero bytes, so equal states compare equal bytewise.
  friend bool operator==(const OptionalVarId&, const OptionalVarId&) = default;
  friend bool operator==(const OptionalVarId& a, const std::optional<Id>& b) {
    return a.has_value() == b.has_value() && (!b || *a == *b);
  }

 private:
  void set(Id id) noexcept {
    has_ = 1;
    std::memcpy(bytes_, &id, sizeof id);
  }

  unsigned char has_ = 0;
  unsigned char bytes_[4] = {};
};

static_assert(sizeof(OptionalVarId) == 5 && alignof(OptionalVarId) == 1);

}  // namespace ov
