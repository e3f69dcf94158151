// Kind codes, checked counts and bit fields of the solution layouts.
#include "serializer/utils.h"

#include <algorithm>

#include "error/internal_failure.h"

namespace ov::serializer_utils {

std::uint8_t kind_code(ColumnKind kind) { return static_cast<std::uint8_t>(kind); }

std::optional<ColumnKind> kind_from_code(std::uint8_t code) {
  // Codes below kNoColumnCode are cast straight to the enum, so the ColumnKind values 0 to 3 must
  // equal their wire codes; kind_code sends a kind back by the same cast.
  if (code < kNoColumnCode) return static_cast<ColumnKind>(code);
  if (code == kNoColumnCode) return std::nullopt;
  fail_input("internal error: entered unreachable code: invalid vtype number");
}

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  // The compiler builtin stores the wrapped product and reports whether it wrapped; 2^32 * 2^32,
  // for instance, wraps and gives nullopt.
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::vector<std::uint8_t> expand_bits(std::string_view bytes, std::uint64_t wanted) {
  const std::uint64_t available = static_cast<std::uint64_t>(bytes.size()) * 8;
  // A short field yields fewer bits rather than reading past its end: 20 bits wanted from 2 bytes
  // gives 16.
  const auto n = static_cast<std::size_t>(std::min(wanted, available));
  std::vector<std::uint8_t> out(n);
  // Bit k is bit k mod 8 of byte k / 8, least significant first: k = 10 reads bit 2 of byte 1.
  for (std::size_t k = 0; k < n; ++k) out[k] = (static_cast<std::uint8_t>(bytes[k >> 3]) >> (k & 7)) & 1;
  return out;
}

std::string pack_bits(const std::vector<std::uint8_t>& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t k = 0; k < bits.size(); ++k) {
    // Any nonzero entry sets its bit; the output starts zeroed, so zero entries need no write.
    if (bits[k]) out[k >> 3] = static_cast<char>(static_cast<std::uint8_t>(out[k >> 3]) | (1u << (k & 7)));
  }
  return out;
}

}  // namespace ov::serializer_utils
