// The writing half of the wire codec. A message writer first sums the exact
// sizes of the fields it will write (the `*_size` helpers below, which
// return 0 for a field that proto3 leaves out), takes one buffer of that size
// and fills it front to back; `finish` checks that the two passes agreed.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "error/internal_failure.h"
#include "serializer/wire/wire.h"

namespace ov::wire {

constexpr std::size_t key_size(std::uint32_t field) { return varint_size(field << 3); }

// A varint field; 0 is not written.
constexpr std::size_t varint_field_size(std::uint32_t field, std::uint64_t v) {
  return v == 0 ? 0 : key_size(field) + varint_size(v);
}
// A length-delimited record of `len` bytes, written even when empty.
constexpr std::size_t record_size(std::uint32_t field, std::size_t len) {
  return key_size(field) + varint_size(len) + len;
}
// A singular bytes or string field: left out when empty.
constexpr std::size_t bytes_field_size(std::uint32_t field, std::size_t len) {
  return len == 0 ? 0 : record_size(field, len);
}
// A packed run with the given payload size: left out when empty.
constexpr std::size_t packed_size(std::uint32_t field, std::size_t payload) {
  return payload == 0 ? 0 : record_size(field, payload);
}

// varint_size for 32-bit values, without a loop.
constexpr std::size_t u32_varint_size(std::uint32_t v) {
  return 1 + (v >= (1u << 7)) + (v >= (1u << 14)) + (v >= (1u << 21)) + (v >= (1u << 28));
}

// Writes a varint at p and moves p past it.
inline void put_varint(std::uint8_t*& p, std::uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
}

template <class T>
std::size_t varints_payload(std::span<const T> values) {
  std::size_t n = 0;
  for (T v : values) n += varint_size(static_cast<std::uint64_t>(v));
  return n;
}
// Unsigned 32-bit values take one byte below 2^7 and five at most.
inline std::size_t u32_payload(std::span<const std::uint32_t> values) {
  std::size_t n = values.size();
  for (std::uint32_t v : values) n += (v >= (1u << 7)) + (v >= (1u << 14)) + (v >= (1u << 21)) + (v >= (1u << 28));
  return n;
}

class WireWriter {
 public:
  // Writes into a string of `size` bytes that `finish` hands over.
  explicit WireWriter(std::size_t size) {
    out_.resize(size);
    p_ = reinterpret_cast<std::uint8_t*>(out_.data());
    end_ = p_ + size;
  }
  // Writes into the caller's memory; `finish_in_place` checks it was filled.
  explicit WireWriter(std::span<char> into)
      : p_(reinterpret_cast<std::uint8_t*>(into.data())), end_(p_ + into.size()) {}

  void varint(std::uint64_t v) { put_varint(p_, v); }
  // The next n bytes, for the caller to fill; they count as written.
  std::uint8_t* take(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - p_)) fail("encoded size exceeds the measured size");
    std::uint8_t* at = p_;
    p_ += n;
    return at;
  }
  void key(std::uint32_t field, WireType wire) { varint(make_key(field, wire)); }
  void f64(double v) {
    std::memcpy(p_, &v, 8);
    p_ += 8;
  }
  void raw(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(p_, bytes.data(), bytes.size());
    p_ += bytes.size();
  }

  void varint_field(std::uint32_t field, std::uint64_t v) {
    if (v == 0) return;
    key(field, WireType::Varint);
    varint(v);
  }
  void f64_field(std::uint32_t field, double v) {
    key(field, WireType::SixtyFourBit);
    f64(v);
  }
  void record(std::uint32_t field, std::string_view bytes) {
    key(field, WireType::LengthDelimited);
    varint(bytes.size());
    raw(bytes);
  }
  void bytes_field(std::uint32_t field, std::string_view bytes) {
    if (!bytes.empty()) record(field, bytes);
  }
  template <class T>
  void packed_varints(std::uint32_t field, std::span<const T> values, std::size_t payload) {
    if (values.empty()) return;
    key(field, WireType::LengthDelimited);
    varint(payload);
    for (T v : values) varint(static_cast<std::uint64_t>(v));
  }
  void packed_f64(std::uint32_t field, std::span<const double> values) {
    if (values.empty()) return;
    key(field, WireType::LengthDelimited);
    varint(values.size() * 8);
    std::memcpy(p_, values.data(), values.size() * 8);
    p_ += values.size() * 8;
  }
  void packed_bools(std::uint32_t field, std::span<const std::uint8_t> values) {
    if (values.empty()) return;
    key(field, WireType::LengthDelimited);
    varint(values.size());
    for (std::uint8_t v : values) *p_++ = v != 0 ? 1 : 0;
  }

  std::string finish() && {
    finish_in_place();
    return std::move(out_);
  }
  void finish_in_place() const {
    if (p_ != end_) fail("encoded size differs from the measured size");
  }

 private:
  std::string out_;
  std::uint8_t* p_;
  std::uint8_t* end_;
};

static_assert(std::endian::native == std::endian::little, "doubles are copied as little-endian bytes");

}  // namespace ov::wire
