// The Protocol Buffers wire format as this system speaks it: key and wire
// types, varint sizes, and the failure of a read with its context entries
// (message and field names, innermost first). A failure's full text is fixed
// to the character, since users see it in the `Decoding` error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"

namespace ov::wire {

enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

std::string_view wire_type_name(WireType w);

struct Key {
  std::uint32_t field;
  WireType wire;
};

constexpr std::uint32_t make_key(std::uint32_t field, WireType wire) {
  return (field << 3) | static_cast<std::uint32_t>(wire);
}

// The keys every reader takes: a number within 32 bits, a wire type up to
// 5, a field above 0.
constexpr bool valid_key(std::uint64_t raw) { return raw <= 0xFFFFFFFFull && (raw & 7) <= 5 && raw >= 8; }

// The key a raw key varint names, or false where every reader refuses it.
constexpr bool key_from(std::uint64_t raw, Key& key) {
  if (!valid_key(raw)) return false;
  key = Key{static_cast<std::uint32_t>(raw >> 3), static_cast<WireType>(raw & 7)};
  return true;
}

// Byte `i` (from 0) of a varint read byte by byte, added to `v`: whether it
// ends the varint. A reader refuses a varint whose tenth byte is above 1 or
// that runs past ten bytes.
enum class VarintByte { More, Last, Invalid };
constexpr VarintByte varint_byte(std::uint64_t& v, int i, std::uint8_t b) {
  if (i == 9 && b > 1) return VarintByte::Invalid;
  v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
  return b < 0x80 ? VarintByte::Last : VarintByte::More;
}

// A varint read byte by byte from `next` (`bool next(std::uint8_t&)`, false
// at the end of its bytes): false when the bytes end inside it or the rule
// above refuses it. The one loop of that rule, for a reader near the end of
// its buffer and for one whose bytes arrive in pieces.
template <class Next>
constexpr bool read_varint_bytes(Next&& next, std::uint64_t& out) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    std::uint8_t b = 0;
    if (!next(b)) return false;
    const VarintByte step = varint_byte(v, i, b);
    if (step == VarintByte::Invalid) return false;
    if (step == VarintByte::Last) {
      out = v;
      return true;
    }
  }
  return false;
}

// What follows a key of each wire type, for a reader stepping over a value:
// a varint, `bytes` bytes, a length and as many bytes, or a group's fields
// up to its end key; an end key alone is refused.
enum class Extent : std::uint8_t { Varint, Fixed, Delimited, Group, GroupEnd };
struct ValueExtent {
  Extent kind;
  std::uint8_t bytes;  // of a `Fixed` value
};
constexpr ValueExtent value_extent(WireType w) {
  switch (w) {
    case WireType::Varint: return {Extent::Varint, 0};
    case WireType::SixtyFourBit: return {Extent::Fixed, 8};
    case WireType::ThirtyTwoBit: return {Extent::Fixed, 4};
    case WireType::LengthDelimited: return {Extent::Delimited, 0};
    case WireType::StartGroup: return {Extent::Group, 0};
    case WireType::EndGroup: break;
  }
  return {Extent::GroupEnd, 0};
}

constexpr std::size_t varint_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// A failed read: what went wrong and where, innermost context first.
struct DecodeFailure {
  std::string description;
  std::vector<std::pair<std::string_view, std::string_view>> context;

  // "failed to decode Protobuf message: " then "Msg.field: " per entry, then
  // the description.
  std::string text() const;
};

// The `Decoding` error holding the failure's full text.
Error error_from_decode(const DecodeFailure& failure);

// A `Decoding` error for content that is well formed on the wire but that
// the conversion refuses (duplicate ids, lists that disagree, and so on).
Error decoding_error(std::string text);

}  // namespace ov::wire
