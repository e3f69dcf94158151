// The column pass: one generic body for the baseline instruction set, and
// one driver for the forms in AVX2's and AVX-512's own instructions; every
// instruction set's passes are stamped out from the same template by
// `OV_COLUMN_PASSES`. Each works on groups of 16 values (a block's lanes are
// a whole number of groups); the tail of a stretch goes through a
// zero-padded group, its bounds tested value by value, so that the padding
// is never tested. The AVX-512 form reads the columns of a pass side by
// side, a group of each in turn (the others, one column after the other). A
// block's bits are one 32-bit word, each group writing its half.
#include "core/model/evaluate_columns.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/model/evaluate_lanes.h"
#include "core/simd/isa.h"

namespace ov::evaluation {
namespace {

// The group helpers below return 16-lane vectors; they are always inlined
// into the pass of their own file, so no vector crosses a real call and the
// note clang gives on the ABI of such returns (without AVX-512) does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#endif

constexpr std::size_t kGroup = 16;
static_assert(kLanes % kGroup == 0);

using F64x16 = double __attribute__((vector_size(kGroup * sizeof(double))));
using I64x16 = std::int64_t __attribute__((vector_size(kGroup * sizeof(std::int64_t))));
using I32x16 = std::int32_t __attribute__((vector_size(kGroup * sizeof(std::int32_t))));
using I8x16 = std::int8_t __attribute__((vector_size(kGroup)));
using U8x16 = std::uint8_t __attribute__((vector_size(kGroup)));

// The bits of 1.0: the only value besides +0.0 a bit holds.
constexpr std::int64_t kOneBits = 0x3FF0000000000000;

// All-ones lanes where the value lies within the bounds.
[[gnu::always_inline]] inline I64x16 inside(const F64x16& v, const ColumnBounds& b, const I64x16& any_below,
                                            const I64x16& any_above) {
  return ((v >= b.lo) | any_below) & ((v <= b.hi) | any_above);
}

// The group as integers in [lo, hi] to `i`; all-ones lanes where the
// integer is not the value.
[[gnu::always_inline]] inline I64x16 integers(const F64x16& v, double lo, double hi, I32x16& i) {
  const I64x16 bits = reinterpret_cast<I64x16>(v);
  const I64x16 in = (v >= lo) & (v <= hi);
  i = __builtin_convertvector(reinterpret_cast<F64x16>(bits & in), I32x16);
  return reinterpret_cast<I64x16>(__builtin_convertvector(i, F64x16)) ^ bits;
}

// The group as bytes into `dst`; all-ones lanes where the byte is not the
// value.
[[gnu::always_inline]] inline I64x16 narrow_group(const F64x16& v, std::int8_t* dst) {
  I32x16 i;
  const I64x16 differ = integers(v, BytesRow::kLeast, BytesRow::kMost, i);
  const I8x16 bytes = __builtin_convertvector(i, I8x16);
  std::memcpy(dst, &bytes, sizeof bytes);
  return differ;
}

// The group as half-bytes into `dst`, the low halves (the block's first
// group, written first) or the high ones; all-ones lanes where the half-byte
// is not the value.
[[gnu::always_inline]] inline I64x16 nibble_group(const F64x16& v, std::int8_t* dst, bool high, I32x16& other) {
  I32x16 i;
  const I64x16 differ = integers(v, NibblesRow::kLeast, NibblesRow::kMost, i);
  // (Lanes whose integer is not the value are flagged by `differ` anyway.)
  other |= i & ~1;
  U8x16 halves = __builtin_convertvector(i & 0xF, U8x16);
  if (high) {
    U8x16 low;
    std::memcpy(&low, dst, sizeof low);
    halves = low | static_cast<U8x16>(halves << 4);
  }
  std::memcpy(dst, &halves, sizeof halves);
  return differ;
}

// The group as bits into `dst` (the group's half of the block's word): bit
// k set where value k is 1.0; all-ones lanes where the value is neither
// +0.0 nor 1.0 (-0.0 is not: it would come back as +0.0).
[[gnu::always_inline]] inline I64x16 bit_group(const F64x16& v, std::int8_t* dst) {
  const I64x16 bits = reinterpret_cast<I64x16>(v);
  const I64x16 one = bits == kOneBits;
  const I64x16 weight = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
  const I64x16 set = one & weight;
  std::uint16_t word = 0;
  for (std::size_t lane = 0; lane < kGroup; ++lane) word |= static_cast<std::uint16_t>(set[lane]);
  std::memcpy(dst, &word, sizeof word);
  return ~(one | (bits == 0));
}

template <Scratch form, class Out>
[[gnu::always_inline]] inline bool read(const ColumnStretch& s, const ColumnBounds& b, Out* dst, bool* exact,
                                        bool* binary) {
  const I64x16 any_below = b.open_below ? ~I64x16{} : I64x16{};
  const I64x16 any_above = b.open_above ? ~I64x16{} : I64x16{};
  const bool test = !b.open();
  I64x16 all_in = ~I64x16{};
  I64x16 differ = I64x16{};
  I32x16 other = I32x16{};  // bits other than the lowest, in any integer
  auto put = [&](const F64x16& given, std::size_t i) {
    if (dst == nullptr) return;
    const F64x16 v = s.inverted ? 1.0 - given : given;
    if constexpr (form == Scratch::Nibbles) {
      differ |= nibble_group(v, dst + (i / kLanes) * s.stride, i % kLanes != 0, other);
    } else if constexpr (form == Scratch::Bits) {
      differ |= bit_group(v, dst + (i / kLanes) * s.stride + (i % kLanes) / 8);
    } else if constexpr (form == Scratch::Bytes) {
      differ |= narrow_group(v, dst + (i / kLanes) * s.stride + i % kLanes);
    } else {
      static_assert(form == Scratch::Doubles, "each form writes a group its own way");
      std::memcpy(dst + (i / kLanes) * s.stride + i % kLanes, &v, sizeof v);
    }
  };
  std::size_t i = 0;
  for (; i + kGroup <= s.count; i += kGroup) {
    if (s.next != nullptr) {
      __builtin_prefetch(s.next + i);
      __builtin_prefetch(s.next + i + 8);
    }
    F64x16 v;
    std::memcpy(&v, s.src + i, sizeof v);
    if (test) all_in &= inside(v, b, any_below, any_above);
    put(v, i);
  }
  bool ok = true;
  for (std::size_t lane = 0; lane < kGroup; ++lane) ok &= all_in[lane] != 0;
  // Padding is zero once inverted.
  const F64x16 pad = F64x16{} + (s.inverted ? 1.0 : 0.0);
  std::size_t end = i;
  if (i < s.count) {
    F64x16 v = pad;
    for (std::size_t k = 0; i + k < s.count; ++k) {
      const double y = s.src[i + k];
      ok &= !test || b.holds(y);
      v[k] = y;
    }
    put(v, i);
    end = i + kGroup;
  }
  // The rest of the last block.
  for (; end % kLanes != 0; end += kGroup) put(pad, end);
  if (exact != nullptr) {
    std::int64_t any = 0;
    for (std::size_t lane = 0; lane < kGroup; ++lane) any |= differ[lane];
    if (any != 0) *exact = false;
  }
  if (binary != nullptr) {
    std::int32_t any = 0;
    for (std::size_t lane = 0; lane < kGroup; ++lane) any |= other[lane];
    if (any != 0) *binary = false;
  }
  return ok;
}

// What a form writes.
template <Scratch form>
using OutOf = typename RowOf<form>::Out;

// The columns one after the other.
template <Scratch form>
[[gnu::always_inline]] inline void read_each(ColumnTask* tasks, std::size_t k, bool* exact, bool* binary) {
  for (ColumnTask* t = tasks; t != tasks + k; ++t) {
    t->within = read<form>(t->stretch, *t->bounds, static_cast<OutOf<form>*>(t->dst), exact, binary);
  }
}

#if defined(__x86_64__)
// The same pass in AVX-512's own instructions, which the compiler does not
// find for the generic body: comparisons into masks, the conversions to and
// from 32-bit integers, and the narrowing store. (The conversions are the
// masked forms with every lane selected: the unmasked ones trip a false
// uninitialised-value warning in the compiler's headers.)
struct Avx512Pass {
  static constexpr bool kSideBySide = true;
  __m512d lo, hi, one;
  __m512d least, most;  // the small integers' range
  __mmask8 any_below, any_above;  // all ones for an open side
  bool test, inverted;
  __mmask8 outside = 0;           // lanes ever found outside
  __mmask8 differ = 0;            // lanes ever not a small integer
  __m256i bits = _mm256_setzero_si256();  // every integer's, or-ed together

  OV_TARGET_AVX512 Avx512Pass(const ColumnBounds& b, bool inv, double smallest, double largest)
      : lo(_mm512_set1_pd(b.lo)),
        hi(_mm512_set1_pd(b.hi)),
        one(_mm512_set1_pd(1.0)),
        least(_mm512_set1_pd(smallest)),
        most(_mm512_set1_pd(largest)),
        any_below(b.open_below ? 0xFF : 0),
        any_above(b.open_above ? 0xFF : 0),
        test(!b.open()),
        inverted(inv) {}

  OV_TARGET_AVX512 void check(__m512d v) {
    const __mmask8 in = (_mm512_cmp_pd_mask(v, lo, _CMP_GE_OQ) | any_below) &
                        (_mm512_cmp_pd_mask(v, hi, _CMP_LE_OQ) | any_above);
    outside |= static_cast<__mmask8>(~in);
  }
  OV_TARGET_AVX512 void check(const double* x) {
    check(_mm512_loadu_pd(x));
    check(_mm512_loadu_pd(x + 8));
  }

  // Whether every value tested lay within the bounds, every value written
  // was a small integer, and every integer 0 or 1. (Any integer but 0 and
  // 1, a negative one too, has another bit set.)
  bool inside() const { return outside == 0; }
  bool exact() const { return differ == 0; }
  OV_TARGET_AVX512 bool binary() const { return _mm256_testz_si256(bits, _mm256_set1_epi32(~1)) != 0; }

  OV_TARGET_AVX512 __m512d value(__m512d v) const { return inverted ? _mm512_sub_pd(one, v) : v; }

  // Eight values as 32-bit integers, noting those that are not small
  // integers (-0.0 included: its bits differ from +0.0's).
  OV_TARGET_AVX512 __m256i integers(__m512d v) {
    const __m256i i = _mm512_maskz_cvttpd_epi32(0xFF, v);
    const __m512d back = _mm512_maskz_cvtepi32_pd(0xFF, i);
    const __mmask8 small = _mm512_cmp_pd_mask(v, least, _CMP_GE_OQ) & _mm512_cmp_pd_mask(v, most, _CMP_LE_OQ);
    const __mmask8 same = _mm512_cmpeq_epi64_mask(_mm512_castpd_si512(back), _mm512_castpd_si512(v));
    differ |= static_cast<__mmask8>(~(small & same));
    return i;
  }

  OV_TARGET_AVX512 void put(const double* x, double* at) {
    _mm512_storeu_pd(at, value(_mm512_loadu_pd(x)));
    _mm512_storeu_pd(at + 8, value(_mm512_loadu_pd(x + 8)));
  }
  OV_TARGET_AVX512 void put(const double* x, std::int8_t* at) {
    const __m256i a = integers(value(_mm512_loadu_pd(x)));
    const __m256i c = integers(value(_mm512_loadu_pd(x + 8)));
    const __m512i both = _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(a), c, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm512_maskz_cvtepi32_epi8(0xFFFF, both));
  }
  // Half-bytes: the low halves of the block's 16 bytes, or the high ones
  // over the low ones written before.
  OV_TARGET_AVX512 void put_nibbles(const double* x, std::int8_t* at, bool high) {
    const __m256i a = integers(value(_mm512_loadu_pd(x)));
    const __m256i c = integers(value(_mm512_loadu_pd(x + 8)));
    bits = _mm256_or_si256(bits, _mm256_or_si256(a, c));
    __m512i both = _mm512_and_si512(_mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(a), c, 1),
                                    _mm512_set1_epi32(0xF));
    if (high) both = _mm512_maskz_slli_epi32(0xFFFF, both, 4);
    __m128i halves = _mm512_maskz_cvtepi32_epi8(0xFFFF, both);
    auto* p = reinterpret_cast<__m128i*>(at);
    if (high) halves = _mm_or_si128(halves, _mm_loadu_si128(p));
    _mm_storeu_si128(p, halves);
  }
  // Bits: the 16 values' half of the block's word (lanes 0 to 15 in its
  // low two bytes), a bit set where the value is 1.0, compared by bits.
  OV_TARGET_AVX512 void put_bits(const double* x, std::int8_t* at) {
    const __m512i a = _mm512_castpd_si512(value(_mm512_loadu_pd(x)));
    const __m512i c = _mm512_castpd_si512(value(_mm512_loadu_pd(x + 8)));
    const __m512i one_bits = _mm512_set1_epi64(kOneBits);
    const __mmask8 one_a = _mm512_cmpeq_epi64_mask(a, one_bits);
    const __mmask8 one_c = _mm512_cmpeq_epi64_mask(c, one_bits);
    // (Nonzero and not 1.0: neither value a bit holds.)
    differ |= static_cast<__mmask8>(_mm512_mask_test_epi64_mask(static_cast<__mmask8>(~one_a), a, a) |
                                    _mm512_mask_test_epi64_mask(static_cast<__mmask8>(~one_c), c, c));
    const auto word = static_cast<std::uint16_t>(static_cast<unsigned>(one_a) | static_cast<unsigned>(one_c) << 8);
    std::memcpy(at, &word, sizeof word);
  }
};

// A group of values from `x`, values i to i + kGroup of the stretch, into
// their lanes.
template <Scratch form, class Pass, class Out>
[[gnu::always_inline]] inline void put_group(Pass& pass, const double* x, Out* dst, std::size_t stride, std::size_t i) {
  if constexpr (form == Scratch::Nibbles) {
    pass.put_nibbles(x, dst + (i / kLanes) * stride, i % kLanes != 0);
  } else if constexpr (form == Scratch::Bits) {
    pass.put_bits(x, dst + (i / kLanes) * stride + (i % kLanes) / 8);
  } else {
    static_assert(form == Scratch::Bytes || form == Scratch::Doubles, "each form writes a group its own way");
    pass.put(x, dst + (i / kLanes) * stride + i % kLanes);
  }
}

// The last values of a stretch, past its whole groups from `i` on, through
// a padded group, and the padding of its last block; then whether every
// value lay within the bounds.
template <Scratch form, class Pass, class Out>
[[gnu::always_inline]] inline bool finish_group(Pass& pass, const ColumnStretch& s, const ColumnBounds& b, Out* dst,
                                                std::size_t i, bool* exact, bool* binary) {
  bool ok = pass.inside();
  // Padding is zero once inverted.
  const double pad = s.inverted ? 1.0 : 0.0;
  double group[kGroup];
  std::size_t end = i;
  if (i < s.count) {
    for (std::size_t k = 0; k < kGroup; ++k) {
      const bool real = i + k < s.count;
      group[k] = real ? s.src[i + k] : pad;
      ok &= !real || !pass.test || b.holds(group[k]);
    }
    if (dst != nullptr) put_group<form>(pass, group, dst, s.stride, i);
    end = i + kGroup;
  }
  std::fill(group, group + kGroup, pad);
  // The rest of the last block.
  for (; dst != nullptr && end % kLanes != 0; end += kGroup) put_group<form>(pass, group, dst, s.stride, end);
  if (exact != nullptr && !pass.exact()) *exact = false;
  if (binary != nullptr && !pass.binary()) *binary = false;
  return ok;
}

// Stretches of the same samples (kColumnsAtOnce, or one), a group of each
// in turn.
template <class Pass, Scratch form, std::size_t... k>
[[gnu::always_inline]] inline void read_together(ColumnTask* t, bool* exact, bool* binary, std::index_sequence<k...>) {
  constexpr std::size_t K = sizeof...(k);
  using Row = RowOf<form>;
  Pass pass[K] = {Pass(*t[k].bounds, t[k].stretch.inverted, Row::kLeast, Row::kMost)...};
  // (Held apart from the tasks, which the stores below could otherwise
  // overwrite.)
  const double* const src[K] = {t[k].stretch.src...};
  const double* const next[K] = {t[k].stretch.next...};
  OutOf<form>* const dst[K] = {static_cast<OutOf<form>*>(t[k].dst)...};
  const std::size_t stride[K] = {t[k].stretch.stride...};
  // Bits hold 0 and 1 alone: a column written to them exactly lies within
  // bounds that hold both, which are then not tested on the way (a column
  // not written exactly is reported outside, and tested value by value).
  bool by_exactness[K] = {};
  for (std::size_t j = 0; j < K; ++j) {
    const ColumnBounds& b = *t[j].bounds;
    by_exactness[j] = form == Scratch::Bits && dst[j] != nullptr && pass[j].test && b.holds(0.0) && b.holds(1.0);
    if (by_exactness[j]) pass[j].test = false;
  }
  const std::size_t count = t[0].stretch.count;
  std::size_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < K; ++j) {
      if (next[j] != nullptr) {
        __builtin_prefetch(next[j] + i);
        __builtin_prefetch(next[j] + i + 8);
      }
      if (pass[j].test) pass[j].check(src[j] + i);
      if (dst[j] != nullptr) put_group<form>(pass[j], src[j] + i, dst[j], stride[j], i);
    }
  }
  for (std::size_t j = 0; j < K; ++j) {
    t[j].within = finish_group<form>(pass[j], t[j].stretch, *t[j].bounds, dst[j], i, exact, binary) &&
                  (!by_exactness[j] || pass[j].exact());
  }
}

// The stretches kColumnsAtOnce side by side where the pass's state for as
// many stays in registers (`Pass::kSideBySide`), else one after the other.
template <class Pass, Scratch form>
[[gnu::always_inline]] inline void read_many(ColumnTask* tasks, std::size_t k, bool* exact, bool* binary) {
  if (Pass::kSideBySide && k == kColumnsAtOnce) {
    read_together<Pass, form>(tasks, exact, binary, std::make_index_sequence<kColumnsAtOnce>{});
    return;
  }
  for (ColumnTask* t = tasks; t != tasks + k; ++t) {
    read_together<Pass, form>(t, exact, binary, std::index_sequence<0>{});
  }
}

// The same pass in AVX2's instructions: comparisons into all-ones lanes
// gathered by a movemask, the conversions to and from 32-bit integers, and
// saturating packs to bytes (exact for the small integers, and any other
// value is flagged anyway). Its state for one column fills a good part of
// the 16 registers, so it reads the columns one after the other.
struct Avx2Pass {
  static constexpr bool kSideBySide = false;
  __m256d lo, hi, one;
  __m256d least, most;  // the small integers' range
  bool any_below, any_above;  // an open side
  bool test, inverted;
  __m256d at_least_lo, at_most_hi;  // lanes always within each side
  __m256i same;                     // lanes always a small integer (or 0 or 1, for bits)
  __m128i bits = _mm_setzero_si128();  // every integer's, or-ed together

  OV_TARGET_AVX2 Avx2Pass(const ColumnBounds& b, bool inv, double smallest, double largest)
      : lo(_mm256_set1_pd(b.lo)),
        hi(_mm256_set1_pd(b.hi)),
        one(_mm256_set1_pd(1.0)),
        least(_mm256_set1_pd(smallest)),
        most(_mm256_set1_pd(largest)),
        any_below(b.open_below),
        any_above(b.open_above),
        test(!b.open()),
        inverted(inv),
        at_least_lo(_mm256_castsi256_pd(_mm256_set1_epi64x(-1))),
        at_most_hi(_mm256_castsi256_pd(_mm256_set1_epi64x(-1))),
        same(_mm256_set1_epi64x(-1)) {}

  // (Each side on its own: a lane outside an open side counts for nothing.)
  OV_TARGET_AVX2 void check(const double* x) {
#pragma GCC unroll 4
    for (std::size_t q = 0; q < kGroup; q += 4) {
      const __m256d v = _mm256_loadu_pd(x + q);
      at_least_lo = _mm256_and_pd(at_least_lo, _mm256_cmp_pd(v, lo, _CMP_GE_OQ));
      at_most_hi = _mm256_and_pd(at_most_hi, _mm256_cmp_pd(v, hi, _CMP_LE_OQ));
    }
  }

  OV_TARGET_AVX2 bool inside() const {
    return (any_below || _mm256_movemask_pd(at_least_lo) == 0xF) && (any_above || _mm256_movemask_pd(at_most_hi) == 0xF);
  }
  OV_TARGET_AVX2 bool exact() const { return _mm256_movemask_epi8(same) == -1; }
  OV_TARGET_AVX2 bool binary() const { return _mm_testz_si128(bits, _mm_set1_epi32(~1)) != 0; }

  OV_TARGET_AVX2 __m256d value(const double* x) const {
    const __m256d v = _mm256_loadu_pd(x);
    return inverted ? _mm256_sub_pd(one, v) : v;
  }

  // Four values as 32-bit integers, noting those that are not small
  // integers (-0.0 included: its bits differ from +0.0's).
  OV_TARGET_AVX2 __m128i integers(__m256d v) {
    const __m128i i = _mm256_cvttpd_epi32(v);
    const __m256d back = _mm256_cvtepi32_pd(i);
    const __m256d small = _mm256_and_pd(_mm256_cmp_pd(v, least, _CMP_GE_OQ), _mm256_cmp_pd(v, most, _CMP_LE_OQ));
    const __m256i equal = _mm256_cmpeq_epi64(_mm256_castpd_si256(back), _mm256_castpd_si256(v));
    same = _mm256_and_si256(same, _mm256_and_si256(equal, _mm256_castpd_si256(small)));
    return i;
  }

  // The 16 values as bytes, the integers or-ed into `bits` when asked.
  OV_TARGET_AVX2 __m128i bytes(const double* x, bool gather_bits) {
    const __m128i a = integers(value(x));
    const __m128i b = integers(value(x + 4));
    const __m128i c = integers(value(x + 8));
    const __m128i d = integers(value(x + 12));
    if (gather_bits) bits = _mm_or_si128(bits, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  }

  OV_TARGET_AVX2 void put(const double* x, double* at) {
#pragma GCC unroll 4
    for (std::size_t q = 0; q < kGroup; q += 4) _mm256_storeu_pd(at + q, value(x + q));
  }
  OV_TARGET_AVX2 void put(const double* x, std::int8_t* at) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes(x, false));
  }
  // Half-bytes: the low halves of the block's 16 bytes, or the high ones
  // over the low ones written before.
  OV_TARGET_AVX2 void put_nibbles(const double* x, std::int8_t* at, bool high) {
    __m128i halves = _mm_and_si128(bytes(x, true), _mm_set1_epi8(0x0F));
    auto* p = reinterpret_cast<__m128i*>(at);
    // (Each byte below 16: the shift moves no bit into its neighbour.)
    if (high) halves = _mm_or_si128(_mm_slli_epi16(halves, 4), _mm_loadu_si128(p));
    _mm_storeu_si128(p, halves);
  }
  // Bits: the 16 values' half of the block's word (lanes 0 to 15 in its
  // low two bytes), a bit set where the value is 1.0, compared by bits.
  OV_TARGET_AVX2 void put_bits(const double* x, std::int8_t* at) {
    const __m256i one_bits = _mm256_set1_epi64x(kOneBits);
    unsigned word = 0;
#pragma GCC unroll 4
    for (std::size_t q = 0; q < kGroup; q += 4) {
      const __m256i v = _mm256_castpd_si256(value(x + q));
      const __m256i is_one = _mm256_cmpeq_epi64(v, one_bits);
      const __m256i is_zero = _mm256_cmpeq_epi64(v, _mm256_setzero_si256());
      same = _mm256_and_si256(same, _mm256_or_si256(is_one, is_zero));
      word |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(is_one))) << q;
    }
    const auto half = static_cast<std::uint16_t>(word);
    std::memcpy(at, &half, sizeof half);
  }
};

#endif

// The baseline's pass: the generic body, a column at a time.
struct GenericPass {};

// One pass: the flags its form's row names (`ColumnPass`) handed on, the
// others left alone.
template <class Pass, Scratch form>
[[gnu::always_inline]] inline void read_pass(ColumnTask* tasks, std::size_t k, bool& exact, bool& binary) {
  bool* const exact_of = RowOf<form>::kReportsExact ? &exact : nullptr;
  bool* const binary_of = RowOf<form>::kReportsBinary ? &binary : nullptr;
  if constexpr (std::is_same_v<Pass, GenericPass>) {
    read_each<form>(tasks, k, exact_of, binary_of);
  } else {
#if defined(__x86_64__)
    read_many<Pass, form>(tasks, k, exact_of, binary_of);
#endif
  }
}

// The passes of one instruction set, every form from the body above, as
// `name_passes` (its functions `name_pass`). The attributes, when given,
// compile them for the set: flattened, so that the pass's instructions,
// compiled for that set only, are inlined into them (the generic driver on
// the way could not take them). Entry k of the table is made from form k
// itself, so no form's pass can stand in another's entry.
#define OV_COLUMN_PASSES(name, Pass, ...)                                                       \
  template <Scratch form>                                                                     \
  __VA_ARGS__ void name##_pass(ColumnTask* tasks, std::size_t k, bool& exact, bool& binary) { \
    read_pass<Pass, form>(tasks, k, exact, binary);                                           \
  }                                                                                           \
  template <std::size_t... form>                                                              \
  constexpr ColumnReader name##_reader(std::index_sequence<form...>) {                        \
    return {{name##_pass<static_cast<Scratch>(form)>...}};                                    \
  }                                                                                           \
  constexpr ColumnReader name##_passes = name##_reader(std::make_index_sequence<kScratchKinds>{});

OV_COLUMN_PASSES(baseline, GenericPass)
#if defined(__x86_64__)
OV_COLUMN_PASSES(avx2, Avx2Pass, OV_TARGET_AVX2 __attribute__((flatten)))
OV_COLUMN_PASSES(avx512, Avx512Pass, OV_TARGET_AVX512 __attribute__((flatten)))
#endif
#undef OV_COLUMN_PASSES

}  // namespace

const ColumnReader columns_baseline = baseline_passes;
#if defined(__x86_64__)
const ColumnReader columns_avx2 = avx2_passes;
const ColumnReader columns_avx512 = avx512_passes;
#endif

}  // namespace ov::evaluation
