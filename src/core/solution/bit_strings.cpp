// Bit strings packed by character position. Each string is packed to bits
// as it arrives, eight characters per step (one 8-byte load, one mask test
// that every byte is '0' or '1', one multiply to gather the eight low bits);
// once 64 have arrived, the block's 64 x 64 bit squares are transposed so
// that each character position holds one word for the 64 strings.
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

// The failure of string i, which is faulty: its length if that is not
// `width`, else a byte that is neither '0' nor '1'.
Error fault_of(std::size_t i, std::size_t length, std::size_t width) {
  if (length != width) {
    return Error(ErrorKind::SampleIncorrectLength,
                 "sample at index '" + std::to_string(i) + "' has an unexpected length");
  }
  return Error(ErrorKind::Translation, "unexpected char in bitstring.");
}

// The most room a packer takes before its strings have come: 64 MiB of
// words, the bits of 512 million characters. Past it the bits grow as the
// strings come, so that a count of strings and a first length alone never
// claim more (bench/python/solution_bench.py W6 stays below it; not tuned).
constexpr std::size_t kMostReservedWords = std::size_t{1} << 23;

}  // namespace

BitStringColumns::Packer::Packer(std::size_t width, std::size_t expected, simd::Isa isa)
    : width_(width), row_words_((width + 63) / 64), pack_one_(steps_of(isa).pack) {
  const std::size_t blocks = (expected + kBlock - 1) / kBlock;
  std::size_t words = width_ != 0 && blocks > kMostReservedWords / width_ ? kMostReservedWords : blocks * width_;
  // Room of half a huge page or more is made a whole one, which faults as one
  // huge page instead of hundreds of small ones: one from_counts of 10^5
  // strings of 100 (1.25 MB of bits) faulted 617 pages in all with the
  // room as asked, 314 so (bench/python/fresh_bench.py F3).
  constexpr std::size_t kHugePageWords = large_buffer::kHugePageBytes / sizeof(std::uint64_t);
  if (words >= kHugePageWords / 2) words = std::max(words, kHugePageWords);
  bits_ = list_with_room<std::uint64_t>(words);
}

void BitStringColumns::Packer::add(std::string_view text) {
  const std::size_t i = n_++;
  if (fault_) return;
  if (text.size() != width_) {
    fault_ = fault_of(i, text.size(), width_);
    return;
  }
  const std::size_t r = i % kBlock;
  // The rows grow with the strings of the first block: a few long strings
  // take room for themselves, not for 64.
  if (rows_.size() < (r + 1) * row_words_) rows_.resize((r + 1) * row_words_);
  if (pack_one_(text.data(), width_, rows_.data() + r * row_words_) != 0) {
    fault_ = fault_of(i, text.size(), width_);
    return;
  }
  if (r == kBlock - 1) flush();
}

void BitStringColumns::Packer::flush() {
  // A short last block reads as strings of zeros past its end.
  const std::size_t filled = (n_ - 1) % kBlock + 1;
  std::uint64_t* out = append_uninitialized(bits_, width_);
  std::uint64_t square[kBlock];
  for (std::size_t w = 0; w < row_words_; ++w) {
    for (std::size_t r = 0; r < kBlock; ++r) square[r] = r < filled ? rows_[r * row_words_ + w] : 0;
    transpose64(square);
    const std::size_t positions = std::min<std::size_t>(64, width_ - 64 * w);
    std::memcpy(out + 64 * w, square, positions * sizeof(std::uint64_t));
  }
}

Result<BitStringColumns> BitStringColumns::Packer::finish(std::size_t width) && {
  // The first string sets the packer's width: when that is not `width`,
  // the first string is the first faulty one.
  if (n_ != 0 && width != width_) return fault_of(0, width_, width);
  if (fault_) return std::move(*fault_);
  // A short last block is turned only now that the width is known good: its
  // bits take a word per position however few strings it holds.
  if (n_ % kBlock != 0) flush();
  BitStringColumns m;
  m.width_ = width;
  m.n_ = n_;
  m.bits_ = std::move(bits_);
  return m;
}

Result<BitStringColumns> BitStringColumns::pack(std::span<const std::string_view> strings, std::size_t width,
                                                simd::Isa isa) {
  Packer packer(width, strings.size(), isa);
  for (std::string_view text : strings) packer.add(text);
  return std::move(packer).finish(width);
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

// The set each step is compiled for; each form holds the steps of the
// widest set at or below its own and is named after the wider of theirs.
constexpr simd::CompiledFor<decltype(BitSteps::pack)> kPackSets[] = {
    {pack_string, simd::Isa::Baseline},
#if defined(__x86_64__)
    {pack_string_avx512, simd::Isa::Avx512},
#endif
};
constexpr simd::CompiledFor<decltype(BitSteps::expand)> kExpandSets[] = {
    {expand_words_scalar, simd::Isa::Baseline},
#if defined(__x86_64__)
    {expand_words_avx512, simd::Isa::Avx512},
#endif
};
static_assert(std::ranges::all_of(kSteps, [](const BitSteps& s) {
  return simd::holds_widest(s.isa, s.pack, kPackSets) && simd::holds_widest(s.isa, s.expand, kExpandSets) &&
         s.name == simd::to_text(std::max(simd::compiled_for(s.pack, kPackSets),
                                          simd::compiled_for(s.expand, kExpandSets)));
}));

const BitSteps& steps_of(simd::Isa isa) { return kSteps[static_cast<std::size_t>(isa)]; }

}  // namespace

std::string_view bit_strings_form(simd::Isa isa) { return steps_of(isa).name; }

void BitStringColumns::append_position(std::size_t p, double zero, double one, ValueList& out,
                                       simd::Isa isa) const {
  if (p >= width_) fail_index(width_, p);
  auto* expand = steps_of(isa).expand;
  // Written straight into the list's new stretch, never first filled with
  // zeros; only a last word of fewer than 64 strings goes through the stack.
  // The position's words, one per block, are gathered kWordsPerStep at a
  // time (exercised by bench/core/solution/bit_strings_bench.cpp,
  // BM_WriteBitColumns; not tuned).
  constexpr std::size_t kWordsPerStep = 16;
  std::uint64_t words[kWordsPerStep];
  double* at = append_uninitialized(out, n_);
  const std::size_t full = n_ / kBlock;
  for (std::size_t b0 = 0; b0 < full; b0 += kWordsPerStep) {
    const std::size_t count = std::min(kWordsPerStep, full - b0);
    for (std::size_t j = 0; j < count; ++j) words[j] = bits_[(b0 + j) * width_ + p];
    expand(words, count, zero, one, at + kBlock * b0);
  }
  if (const std::size_t rest = n_ % kBlock; rest != 0) {
    alignas(64) double last[kBlock];
    expand(&bits_[full * width_ + p], 1, zero, one, last);
    std::memcpy(at + kBlock * full, last, rest * sizeof(double));
  }
}

}  // namespace ov
