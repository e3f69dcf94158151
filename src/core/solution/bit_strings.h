// Bit strings ("0110...") read into binary or spin columns. The strings are
// packed as they arrive and turned on their side 64 at a time, so that each
// character position becomes a run of bits across the strings; each column
// is then written in one pass from its position's bits, which keeps the
// writes to one stream at a time however many columns there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// n bit strings of one width, by character position: bit i % 64 of the
// word of block i / 64 and position p is character p of string i ('1' set,
// '0' clear). The words lie block by block, each block's positions in order.
class BitStringColumns {
 public:
  class Packer;
  // Every string must be `width` bytes of '0' and '1'. The first string in
  // order that is not fails: a wrong length is `SampleIncorrectLength`
  // naming its index, another byte `Translation`. `isa` must be one the
  // processor runs.
  static Result<BitStringColumns> pack(std::span<const std::string_view> strings, std::size_t width,
                                       simd::Isa isa = simd::active());

  std::size_t width() const { return width_; }
  std::size_t size() const { return n_; }
  // Appends the n values of character position p to `out`: `zero` for '0',
  // `one` for '1'. p must be below the width.
  void append_position(std::size_t p, double zero, double one, ValueList& out,
                       simd::Isa isa = simd::active()) const;

 private:
  std::size_t width_ = 0;
  std::size_t n_ = 0;
  std::vector<std::uint64_t, BufferAllocator<std::uint64_t>> bits_;
};

// Packs bit strings one at a time, as they arrive, so that a caller need not
// keep them: a string's bits are all that is kept of it. The width it is
// made with must be the length of the first string it is given (a caller
// that does not know the width yet makes the packer when the first string
// comes, from its length): `finish` checks the width the strings must have
// against it, and names string 0 when they differ.
class BitStringColumns::Packer {
 public:
  // Room for `expected` strings is taken up front; more may come.
  Packer(std::size_t width, std::size_t expected, simd::Isa isa = simd::active());

  // The next string. After the first faulty one, strings are only counted.
  void add(std::string_view text);
  std::size_t size() const { return n_; }
  // The columns, or the failure of the first string in order that is not
  // `width` bytes of '0' and '1' (as `pack` reports it).
  Result<BitStringColumns> finish(std::size_t width) &&;

 private:
  // Packs the strings gathered in `rows_` as the next block.
  void flush();

  std::size_t width_;
  std::size_t row_words_;  // words per packed string
  std::size_t n_ = 0;
  std::uint64_t (*pack_one_)(const char* text, std::size_t width, std::uint64_t* out);
  std::optional<Error> fault_;
  std::vector<std::uint64_t> rows_;  // the block's strings so far, each in `row_words_` words
  std::vector<std::uint64_t, BufferAllocator<std::uint64_t>> bits_;
};

}  // namespace ov
