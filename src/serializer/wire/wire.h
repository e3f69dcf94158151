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

// Byte `i` (from 0) of a varint read byte by byte, added to `v`: whether it
// ends the varint. A reader refuses a varint whose tenth byte is above 1 or
// that runs past ten bytes.
enum class VarintByte { More, Last, Invalid };
constexpr VarintByte varint_byte(std::uint64_t& v, int i, std::uint8_t b) {
  if (i == 9 && b > 1) return VarintByte::Invalid;
  v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
  return b < 0x80 ? VarintByte::Last : VarintByte::More;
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
