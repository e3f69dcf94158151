// Helpers shared by the solution layouts: the one-byte kind codes of sample
// columns, checked products of untrusted counts, and the bit fields that pack
// booleans into bytes least significant bit first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/solution/sample_value.h"

namespace ov::serializer_utils {

inline constexpr std::uint8_t kNoColumnCode = 4;

std::uint8_t kind_code(ColumnKind kind);
// Codes 0 to 3 give a kind, 4 gives none; 5 and above are an internal failure.
std::optional<ColumnKind> kind_from_code(std::uint8_t code);

// a * b, or nullopt when it exceeds 64 bits.
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b);

// The first min(wanted, 8 * bytes.size()) bits of a bit field.
std::vector<std::uint8_t> expand_bits(std::string_view bytes, std::uint64_t wanted);
// Packs bits (0 or 1 each) into ceil(n / 8) bytes.
std::string pack_bits(const std::vector<std::uint8_t>& bits);

}  // namespace ov::serializer_utils
