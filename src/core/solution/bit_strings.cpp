// Bit strings packed by character position. Strings are read 64 at a time:
// each is packed to bits eight characters per step (one 8-byte load, one
// mask test that every byte is '0' or '1', one multiply to gather the eight
// low bits), then the block's 64 x 64 bit squares are transposed so that
// each character position holds one word for the 64 strings.
#include "core/solution/bit_strings.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/util/keyed_table.h"
#include "error/internal_failure.h"

namespace ov {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0xFEFEFEFEFEFEFEFEull;
constexpr std::uint64_t kZeros = 0x3030303030303030ull;  // "00000000"
// Moves the low bit of byte j to bit 56 + j; no two partial products meet
// in the top byte, so nothing carries into it.
constexpr std::uint64_t kGather = 0x0102040810204080ull;

// The eight characters at `text` as eight bits (character j to bit j); sets
// bits of `bad` when some byte is neither '0' nor '1'.
inline std::uint64_t pack_eight(const char* text, std::uint64_t& bad) {
  std::uint64_t x = 0;
  std::memcpy(&x, text, 8);
  bad |= (x & kHighBits) ^ kZeros;
  return ((x & kLowBits) * kGather) >> 56;
}

// Packs one string of `width` bytes into `out` (bit p of word p / 64 set for
// a '1' at p); nonzero when some byte is neither '0' nor '1'.
std::uint64_t pack_string(const char* text, std::size_t width, std::uint64_t* out) {
  std::uint64_t bad = 0;
  const std::size_t full_words = width / 64;
  for (std::size_t w = 0; w < full_words; ++w) {
    std::uint64_t word = 0;
    for (std::size_t j = 0; j < 8; ++j) word |= pack_eight(text + 64 * w + 8 * j, bad) << (8 * j);
    out[w] = word;
  }
  const std::size_t rest = width % 64;
  if (rest == 0) return bad;
  const char* tail = text + 64 * full_words;
  std::uint64_t word = 0;
  const std::size_t steps = rest / 8;
  for (std::size_t j = 0; j < steps; ++j) word |= pack_eight(tail + 8 * j, bad) << (8 * j);
  const std::size_t last = rest % 8;
  if (last != 0 && width >= 8) {
    // The last eight bytes of the string, of which the top `last` are new:
    // shifted down, the others drop out of both the bits and the test.
    std::uint64_t x = 0;
    std::memcpy(&x, text + width - 8, 8);
    x >>= 8 * (8 - last);
    const std::uint64_t used = (std::uint64_t{1} << (8 * last)) - 1;
    bad |= ((x & kHighBits) ^ kZeros) & used;
    word |= (((x & kLowBits) * kGather) >> 56) << (8 * steps);
  } else {
    for (std::size_t p = 8 * steps; p < rest; ++p) {
      const unsigned digit = static_cast<unsigned char>(tail[p]) - static_cast<unsigned>('0');
      bad |= digit > 1;
      word |= static_cast<std::uint64_t>(digit & 1) << p;
    }
  }
  out[full_words] = word;
  return bad;
}

#if defined(__x86_64__)
// The same, sixty-four characters a step: one compare against '0' and one
// against '1' give both the bits and the test. The last step loads only the
// string's own bytes.
OV_TARGET_AVX512 std::uint64_t pack_string_avx512(const char* text, std::size_t width, std::uint64_t* out) {
  const __m512i zeros = _mm512_set1_epi8('0');
  const __m512i ones = _mm512_set1_epi8('1');
  std::uint64_t bad = 0;
  for (std::size_t w = 0; 64 * w < width; ++w) {
    const std::size_t left = width - 64 * w;
    const __mmask64 used = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(used, text + 64 * w);
    const __mmask64 one = _mm512_cmpeq_epi8_mask(x, ones);
    bad |= ~(one | _mm512_cmpeq_epi8_mask(x, zeros)) & used;
    out[w] = one;
  }
  return bad;
}
#endif

// Transposes a 64 x 64 bit square in place: bit c of a[r] trades places
// with bit r of a[c].
void transpose64(std::uint64_t* a) {
  std::uint64_t m = 0x00000000FFFFFFFFull;
  for (std::size_t j = 32; j != 0; j >>= 1, m ^= m << j) {
    for (std::size_t k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k] ^= t << j;
      a[k | j] ^= t;
    }
  }
}

// A form's two steps: packing a string's characters into bits, and writing
// a run of bits out as values; and the set it is chosen for.
struct BitSteps {
  simd::Isa isa;
  std::string_view name;
  std::uint64_t (*pack)(const char* text, std::size_t width, std::uint64_t* out);
  void (*expand)(const std::uint64_t* words, std::size_t count, double zero, double one, double* out);
};
const BitSteps& steps_of(simd::Isa isa);

// The failure of the first faulty string of [begin, end), which holds one.
Error first_fault(std::span<const std::string_view> strings, std::size_t begin, std::size_t end,
                  std::size_t width) {
  for (std::size_t i = begin; i < end; ++i) {
    const std::string_view bits = strings[i];
    if (bits.size() != width) {
      return Error(ErrorKind::SampleIncorrectLength,
                   "sample at index '" + std::to_string(i) + "' has an unexpected length");
    }
    for (char c : bits) {
      if (c != '0' && c != '1') return Error(ErrorKind::Translation, "unexpected char in bitstring.");
    }
  }
  fail("a faulty block of bit strings without a fault");
}

}  // namespace

std::size_t BitStringColumns::packed_bytes(std::size_t n, std::size_t width) {
  return width * ((n + kBlock - 1) / kBlock) * sizeof(std::uint64_t);
}

Result<BitStringColumns> BitStringColumns::pack(std::span<const std::string_view> strings, std::size_t width,
                                                simd::Isa isa, BufferBlock::Handle block) {
  auto* pack_one = steps_of(isa).pack;
  // Lengths first, so nothing is allocated for strings that do not fit; a
  // character fault before the first wrong length comes first.
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (strings[i].size() != width) return first_fault(strings, 0, i + 1, width);
  }
  BitStringColumns m;
  m.width_ = width;
  m.n_ = strings.size();
  m.words_per_position_ = (m.n_ + kBlock - 1) / kBlock;
  // Some n * width bits (n rounded up to 64): backed by the strings' bytes,
  // and never more than the columns that are written from them.
  m.bits_ = decltype(m.bits_)(BufferAllocator<std::uint64_t>(std::move(block)));
  m.bits_.resize(width * m.words_per_position_);
  const std::size_t row_words = (width + 63) / 64;
  std::vector<std::uint64_t> rows(kBlock * row_words);
  std::uint64_t square[kBlock];
  for (std::size_t b = 0; b < m.words_per_position_; ++b) {
    const std::size_t begin = b * kBlock;
    const std::size_t end = std::min(m.n_, begin + kBlock);
    std::uint64_t bad = 0;
    for (std::size_t i = begin; i < end; ++i) {
      bad |= pack_one(strings[i].data(), width, rows.data() + (i - begin) * row_words);
    }
    if (bad != 0) return first_fault(strings, begin, end, width);
    // A short last block reads as strings of zeros past its end.
    std::fill(rows.begin() + static_cast<std::ptrdiff_t>((end - begin) * row_words), rows.end(), 0);
    for (std::size_t w = 0; w < row_words; ++w) {
      for (std::size_t r = 0; r < kBlock; ++r) square[r] = rows[r * row_words + w];
      transpose64(square);
      const std::size_t positions = std::min<std::size_t>(64, width - 64 * w);
      for (std::size_t q = 0; q < positions; ++q) {
        m.bits_[(64 * w + q) * m.words_per_position_ + b] = square[q];
      }
    }
  }
  return m;
}

namespace {

// Writes the 64 values of word x (bit j picks `one` over `zero` for value
// j), four values a step from a table of the sixteen nibbles, so no branch
// depends on the (random) bits.
struct NibbleTable {
  double quad[16][4];
  NibbleTable(double zero, double one) {
    for (std::size_t v = 0; v < 16; ++v) {
      for (std::size_t j = 0; j < 4; ++j) quad[v][j] = ((v >> j) & 1) != 0 ? one : zero;
    }
  }
};

void expand_words_scalar(const std::uint64_t* words, std::size_t count, double zero, double one, double* out) {
  const NibbleTable t(zero, one);
  for (std::size_t w = 0; w < count; ++w) {
    std::uint64_t x = words[w];
    for (std::size_t j = 0; j < 16; ++j, x >>= 4, out += 4) std::memcpy(out, t.quad[x & 15], sizeof t.quad[0]);
  }
}

#if defined(__x86_64__)
// The same, eight values a step: each byte of the word is the mask of a blend.
OV_TARGET_AVX512 void expand_words_avx512(const std::uint64_t* words, std::size_t count, double zero, double one,
                                           double* out) {
  const __m512d zeros = _mm512_set1_pd(zero);
  const __m512d ones = _mm512_set1_pd(one);
  for (std::size_t w = 0; w < count; ++w) {
    const std::uint64_t x = words[w];
    for (std::size_t j = 0; j < 8; ++j, out += 8) {
      _mm512_storeu_pd(out, _mm512_mask_blend_pd(static_cast<__mmask8>(x >> (8 * j)), zeros, ones));
    }
  }
}
#endif

// The form each set runs, by `simd::Isa`: the widest form at or below it.
constexpr BitSteps kSteps[] = {
    {simd::Isa::Baseline, "baseline", pack_string, expand_words_scalar},
    {simd::Isa::Avx2, "baseline", pack_string, expand_words_scalar},  // no AVX2 form
#if defined(__x86_64__)
    {simd::Isa::Avx512, "avx512", pack_string_avx512, expand_words_avx512},
#else
    {simd::Isa::Avx512, "baseline", pack_string, expand_words_scalar},
#endif
};
static_assert(keyed_in_order<simd::kIsas.size()>(kSteps, &BitSteps::isa));

const BitSteps& steps_of(simd::Isa isa) { return kSteps[static_cast<std::size_t>(isa)]; }

}  // namespace

std::string_view bit_strings_form(simd::Isa isa) { return steps_of(isa).name; }

void BitStringColumns::append_position(std::size_t p, double zero, double one, ValueList& out,
                                       simd::Isa isa) const {
  if (p >= width_) fail_index(width_, p);
  auto* expand = steps_of(isa).expand;
  // Written a chunk at a time on the stack, then appended: the column is
  // never first filled with zeros only to be overwritten. The chunk's size
  // is exercised by bench/core/solution/bit_strings_bench.cpp, BM_WriteBitColumns.
  constexpr std::size_t kWordsPerChunk = 8;
  alignas(64) double chunk[kWordsPerChunk * 64];
  const std::uint64_t* words = bits_.data() + p * words_per_position_;
  out.reserve(out.size() + n_);
  for (std::size_t w0 = 0; w0 < words_per_position_; w0 += kWordsPerChunk) {
    const std::size_t count = std::min(words_per_position_ - w0, kWordsPerChunk);
    expand(words + w0, count, zero, one, chunk);
    const std::size_t values = std::min(n_ - 64 * w0, kWordsPerChunk * 64);
    out.insert(out.end(), chunk, chunk + values);
  }
}

}  // namespace ov
