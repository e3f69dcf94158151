// Bit strings ("0110...") read into binary or spin columns. The strings are
// first packed and turned on their side, so that each character position
// becomes a run of bits across the strings; each column is then written in
// one pass from its position's bits, which keeps the writes to one stream
// at a time however many columns there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/simd/isa.h"
#include "core/util/large_buffer.h"
#include "error/result.h"

namespace ov {

// The name of the form that packs and writes on `isa`: "baseline" or
// "avx512" (AVX2 has no form of its own and runs the baseline one). The
// values are the same for every form; only the speed differs.
std::string_view bit_strings_form(simd::Isa isa);

// n bit strings of one width, by character position: bit i % 64 of word
// i / 64 of position p is character p of string i ('1' set, '0' clear).
class BitStringColumns {
 public:
  // Every string must be `width` bytes of '0' and '1'. The first string in
  // order that is not fails: a wrong length is `SampleIncorrectLength`
  // naming its index, another byte `Translation`. `isa` must be one the
  // processor runs.
  // The bits take their room from `block` while it has enough.
  static Result<BitStringColumns> pack(std::span<const std::string_view> strings, std::size_t width,
                                       simd::Isa isa = simd::active(), BufferBlock::Handle block = {});
  // The room `pack` takes for n strings of `width`.
  static std::size_t packed_bytes(std::size_t n, std::size_t width);

  std::size_t width() const { return width_; }
  std::size_t size() const { return n_; }
  // Appends the n values of character position p to `out`: `zero` for '0',
  // `one` for '1'. p must be below the width.
  void append_position(std::size_t p, double zero, double one, ValueList& out,
                       simd::Isa isa = simd::active()) const;

 private:
  std::size_t width_ = 0;
  std::size_t n_ = 0;
  std::size_t words_per_position_ = 0;
  std::vector<std::uint64_t, BufferAllocator<std::uint64_t>> bits_;
};

}  // namespace ov
