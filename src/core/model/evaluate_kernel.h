// The lane kernels' one body, over the instruction set it is compiled for
// (evaluate_lanes.cpp stamps out one kernel per set from it): one body per
// scratch layout (evaluate_scratch.h), reading a block's slots and adding
// a piece's terms lane by lane. No kernel fuses a multiply and an add
// (-ffp-contract=off), a small integer becomes the same double in every
// form, and every addition and multiplication that may meet two NaNs takes
// its operands in the one-sample evaluation's order
// (core/ops/nan_order_vectors.h), so all of them compute the same values,
// NaN bits included. The AVX-512 and AVX2 bodies add a term of 0-or-1
// slots (bits, or half-bytes that happen to be 0 or 1) under the mask of
// the lanes where its product is 1 (AVX-512's mask registers, AVX2's
// all-ones lanes from a table); the baseline unpacks every slot into
// doubles. Every helper here is inlined into a kernel (always_inline, or
// the kernel's flatten), which makes it compile under the kernel's
// instruction-set target. Included by evaluate_lanes.cpp alone.
#pragma once

#include "core/model/evaluate_forms.h"
#include "core/model/evaluate_lanes.h"
#include "core/ops/nan_order_vectors.h"
#include "core/simd/isa.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::evaluation {

namespace {

using nan_order::add_term;
using nan_order::F64x2;
using nan_order::F64x4;
using nan_order::F64x8;
using nan_order::kWidth;
using nan_order::multiply;
using nan_order::multiply_lanes;

// A block's lanes as kParts vectors of 8 doubles, which the compiler maps
// onto the target's registers (one AVX-512 register each).
using I32x8 = std::int32_t __attribute__((vector_size(8 * sizeof(std::int32_t))));
using I32x16 = std::int32_t __attribute__((vector_size(16 * sizeof(std::int32_t))));
using I16x8 = std::int16_t __attribute__((vector_size(8 * sizeof(std::int16_t))));
using I16x16 = std::int16_t __attribute__((vector_size(16 * sizeof(std::int16_t))));
using I8x8 = std::int8_t __attribute__((vector_size(8)));
using I8x16 = std::int8_t __attribute__((vector_size(16)));
constexpr std::size_t kParts = kLanes / 8;
using Lanes = F64x8[kParts];

// A block's lanes as vectors of 4 doubles (quarter q holds lanes 4q to
// 4q + 3), AVX2's registers: vectors wider than the target's registers are
// split by the compiler, which then keeps them, and the broadcasts of the
// biases, in memory.
using I32x4 = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));
using I16x4 = std::int16_t __attribute__((vector_size(4 * sizeof(std::int16_t))));
using I8x4 = std::int8_t __attribute__((vector_size(4)));
constexpr std::size_t kQuarters = kLanes / 4;

// SSE2's vectors of 2 doubles, the baseline's registers.
using I32x2 = std::int32_t __attribute__((vector_size(2 * sizeof(std::int32_t))));
using I16x2 = std::int16_t __attribute__((vector_size(2 * sizeof(std::int16_t))));
using I8x2 = std::int8_t __attribute__((vector_size(2)));

// The integer vectors as wide (in lanes) as a vector of doubles.
template <class V>
struct IntegersOf;
template <>
struct IntegersOf<F64x8> {
  using I8 = I8x8;
  using I16 = I16x8;
  using I32 = I32x8;
};
template <>
struct IntegersOf<F64x2> {
  using I8 = I8x2;
  using I16 = I16x2;
  using I32 = I32x2;
};
template <>
struct IntegersOf<F64x4> {
  using I8 = I8x4;
  using I16 = I16x4;
  using I32 = I32x4;
};

// `value` in every lane of `v`, to the bit (-0.0 too).
template <class V>
[[gnu::always_inline]] inline void broadcast(double value, V& v) {
  double lanes[kWidth<V>];
  std::fill(lanes, lanes + kWidth<V>, value);
  std::memcpy(&v, lanes, sizeof v);
}

// The kLanes lanes of a slot. (The vectors are passed by reference: no
// vector of this width crosses a function boundary, inlined or not.)
// (Part by part: a copy of the whole array would go through memory.)
[[gnu::always_inline]] inline void load(const double* p, Lanes& v) {
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) std::memcpy(&v[h], p + 8 * h, sizeof v[h]);
}

// Vector h of a slot alone, as the whole-slot loads give its lanes (each
// part of them as the vector's width says). (No vector is returned: a wide
// one would change the call's ABI where it is not inlined.)
template <class V>
[[gnu::always_inline]] inline void load_part(const double* p, std::size_t h, V& v) {
  std::memcpy(&v, p + kWidth<V> * h, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline void load_part(const std::int8_t* p, std::size_t h, V& v) {
  using I = IntegersOf<V>;
  typename I::I8 b;
  std::memcpy(&b, p + kWidth<V> * h, sizeof b);
  // One width step at a time: the conversions the vector units have.
  v = __builtin_convertvector(__builtin_convertvector(__builtin_convertvector(b, typename I::I16), typename I::I32), V);
}

// The low halves of a slot's bytes hold its first kLanes / 2 lanes, the
// high halves the others.
template <class V>
[[gnu::always_inline]] inline void load_part(const NibbleSlot* p, std::size_t h, V& v) {
  using I = IntegersOf<V>;
  constexpr std::size_t per_half = kLanes / 2 / kWidth<V>;
  typename I::I8 b;
  std::memcpy(&b, p->bytes + kWidth<V> * (h % per_half), sizeof b);
  const auto x = __builtin_convertvector(__builtin_convertvector(b, typename I::I16), typename I::I32);
  // Each half sign-extended: the low one shifted to the top and back.
  v = __builtin_convertvector(h < per_half ? (x << 28) >> 28 : x >> 4, V);
}

// Each bit as +0.0 or 1.0, the doubles the other forms give for 0 and 1.
template <class V>
[[gnu::always_inline]] inline void load_part(const BitSlot* p, std::size_t h, V& v) {
  using I32 = typename IntegersOf<V>::I32;
  constexpr std::size_t n = kWidth<V>;
  I32 shift = {};
  for (std::size_t j = 0; j < n; ++j) shift[j] = static_cast<std::int32_t>(j);
  const I32 lanes = I32{} + static_cast<std::int32_t>((p->bits >> (n * h)) & ((1u << n) - 1));
  v = __builtin_convertvector((lanes >> shift) & 1, V);
}

[[gnu::always_inline]] inline void load(const std::int8_t* p, Lanes& v) {
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) load_part(p, h, v[h]);
}

[[gnu::always_inline]] inline void load(const NibbleSlot* p, Lanes& v) {
  I8x16 b;
  std::memcpy(&b, p->bytes, sizeof b);
  const I32x16 x = __builtin_convertvector(__builtin_convertvector(b, I16x16), I32x16);
  // Each half sign-extended: the low one shifted to the top and back.
  const I32x16 low = (x << 28) >> 28;
  const I32x16 high = x >> 4;
  v[0] = __builtin_convertvector(__builtin_shufflevector(low, low, 0, 1, 2, 3, 4, 5, 6, 7), F64x8);
  v[1] = __builtin_convertvector(__builtin_shufflevector(low, low, 8, 9, 10, 11, 12, 13, 14, 15), F64x8);
  v[2] = __builtin_convertvector(__builtin_shufflevector(high, high, 0, 1, 2, 3, 4, 5, 6, 7), F64x8);
  v[3] = __builtin_convertvector(__builtin_shufflevector(high, high, 8, 9, 10, 11, 12, 13, 14, 15), F64x8);
}

[[gnu::always_inline]] inline void load(const BitSlot* p, Lanes& v) {
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) load_part(p, h, v[h]);
}

// The instruction set a kernel body is compiled for: the generic loads
// above (Baseline), AVX2's masked additions of 0-or-1 slots (below), or
// AVX-512's widening loads and masked additions (which the compiler does not
// find on its own).
using simd::Isa;

// The vectors a kernel body works on, and how many of them it holds at
// once: all of a block's parts where the registers hold a term's sums and
// lanes (AVX-512's 32), four quarters where they do not (AVX2's 16: a whole
// block's sums, a row's lanes and a partner's would spill to memory on
// every term), eight pairs on the baseline (SSE2's 16 registers, each a
// pair of lanes: a wider vector would be kept in memory), the terms then
// streamed once per vectors held (they are in cache). (Exercised by
// bench/core/model/evaluate_bench.cpp with OV_ISA=baseline,
// BM_EvaluateDenseModel and BM_EvaluateManySamples.)
template <Isa isa>
using VectorOf = std::conditional_t<isa == Isa::Baseline, F64x2, std::conditional_t<isa == Isa::Avx2, F64x4, F64x8>>;
template <Isa isa>
constexpr std::size_t kAtOnce = isa == Isa::Baseline ? 8 : isa == Isa::Avx2 ? 4 : kParts;
static_assert(kQuarters % kAtOnce<Isa::Avx2> == 0);
static_assert(kLanes / 2 % kAtOnce<Isa::Baseline> == 0);

#if defined(__x86_64__)
// (The masked conversions: the unmasked ones trip a false uninitialised
// warning.)
OV_TARGET_AVX512 inline void load_avx512(const std::int8_t* p, Lanes& v) {
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) {
    const __m256i i = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * h)));
    v[h] = reinterpret_cast<F64x8>(_mm512_maskz_cvtepi32_pd(0xFF, i));
  }
}

// Half-bytes through a table of their 16 values as doubles: each byte
// widened to a 64-bit lane whose low four bits (those the two-register
// permutation reads as its index) are the low half, or, shifted, the high
// one. Fewer vector operations per slot than widening to 32-bit integers
// and converting: a large model's evaluation is bound by them.
OV_TARGET_AVX512 inline void load_avx512(const NibbleSlot* p, Lanes& v) {
  const __m512d nonnegative = _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0);
  const __m512d negative = _mm512_set_pd(-1.0, -2.0, -3.0, -4.0, -5.0, -6.0, -7.0, -8.0);
  const __m512i first = _mm512_maskz_cvtepu8_epi64(0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p->bytes)));
  const __m512i second =
      _mm512_maskz_cvtepu8_epi64(0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p->bytes + 8)));
  v[0] = reinterpret_cast<F64x8>(_mm512_permutex2var_pd(nonnegative, first, negative));
  v[1] = reinterpret_cast<F64x8>(_mm512_permutex2var_pd(nonnegative, second, negative));
  v[2] = reinterpret_cast<F64x8>(
      _mm512_permutex2var_pd(nonnegative, _mm512_maskz_srli_epi64(0xFF, first, 4), negative));
  v[3] = reinterpret_cast<F64x8>(
      _mm512_permutex2var_pd(nonnegative, _mm512_maskz_srli_epi64(0xFF, second, 4), negative));
}

// Bits: each part's byte selects the lanes that are 1.0 (the others +0.0).
OV_TARGET_AVX512 inline void load_avx512(const BitSlot* p, Lanes& v) {
  const __m512d one = _mm512_set1_pd(1.0);
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) {
    v[h] = reinterpret_cast<F64x8>(_mm512_maskz_mov_pd(static_cast<__mmask8>(p->bits >> (8 * h)), one));
  }
}
#endif

template <Isa isa, class T>
[[gnu::always_inline]] inline void load(const T* p, Lanes& v) {
#if defined(__x86_64__)
  if constexpr (isa == Isa::Avx512 && !std::is_same_v<T, double>) {
    load_avx512(p, v);
    return;
  }
#endif
  load(p, v);
}

// The W vectors of a slot from vector h0 on.
template <Isa isa, std::size_t W, class T, class V>
[[gnu::always_inline]] inline void load(const T* p, std::size_t h0, V (&v)[W]) {
  if constexpr (std::is_same_v<V, F64x8> && W == kParts) {
    load<isa>(p, v);
  } else {
#pragma GCC unroll 8
    for (std::size_t h = 0; h < W; ++h) load_part(p, h0 + h, v[h]);
  }
}

// Brings a slot's lanes toward the cache a few terms before they are read:
// small integers only (doubles are read where a small model's blocks stay
// in cache, where fetching them would only cost instructions).
template <class T>
[[gnu::always_inline]] inline void prefetch(const T* p) {
  if constexpr (std::is_same_v<T, double>) return;
  constexpr std::size_t bytes = std::is_same_v<T, std::int8_t> ? kLanes : sizeof(T);
  for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(reinterpret_cast<const char*>(p) + b);
}

// What a kernel brings toward the cache on the way, a line at a time.
struct Fetch {
  const std::int8_t* at;
  const std::int8_t* end;

  [[gnu::always_inline]] void next() {
    if (at == end) return;
    __builtin_prefetch(at);
    at = end - at > 64 ? at + 64 : end;
  }
};

// The linear terms [t, end), their biases from `bias` on, added to `sum`,
// the W vectors of the block from vector h0 on. `at(id)` is where the block's
// kLanes values of slot id are. Only the `lead` pass over the terms fetches.
template <Isa isa, std::size_t W, class V, class Bias, class At>
[[gnu::always_inline]] inline void add_linear(const VarId* t, const VarId* end, const Bias* bias, At at, std::size_t h0,
                                              bool lead, V (&sum)[W], Fetch& fetch) {
  V a[W], b;
  for (; t != end; ++t, ++bias) {
    if (lead) {
      fetch.next();
      prefetch(at(t[LaneProgram::kAhead]));
    }
    load<isa>(at(*t), h0, a);
    broadcast(static_cast<double>(*bias), b);
#pragma GCC unroll 8
    for (std::size_t h = 0; h < W; ++h) {
      V term = b;
      multiply_lanes<isa>(term, a[h], at(*t), h0 + h);
      add_term<isa>(term, sum[h]);
    }
  }
}

// The rows [q, end), their partners from `col` on and their biases from
// `bias` on, added to `sum` as `add_linear` adds. A row's variable is read
// once for all its terms.
template <Isa isa, std::size_t W, class V, class Bias, class At>
[[gnu::always_inline]] inline void add_rows(const LaneProgram::Row* q, const LaneProgram::Row* end, const VarId* col,
                                            const Bias* bias, At at, std::size_t h0, bool lead, V (&sum)[W],
                                            Fetch& fetch) {
  constexpr bool doubles = std::is_same_v<std::remove_cvref_t<decltype(*at(0))>, double>;
  V a[W], c[W], b;
  for (; q != end; ++q) {
    if (lead) {
      fetch.next();
      prefetch(at(q[LaneProgram::kAhead].row));
    }
    load<isa>(at(q->row), h0, a);
    for (const VarId* last = col + q->count; col != last; ++col, ++bias) {
      if (lead) prefetch(at(col[LaneProgram::kAhead]));
      load<isa>(at(*col), h0, c);
      broadcast(static_cast<double>(*bias), b);
#pragma GCC unroll 8
      for (std::size_t h = 0; h < W; ++h) {
        V term = a[h];
        multiply_lanes<isa>(term, c[h], at(*col), h0 + h);
        multiply<isa, doubles>(term, b);
        add_term<isa>(term, sum[h]);
      }
    }
  }
}

// Calls `f` with the program's linear biases and quadratic ones, each list
// as it is held (doubles or floats).
template <class F>
[[gnu::always_inline]] inline void with_biases(const LaneProgram& p, F f) {
  if (p.float_linear_biases) {
    if (p.float_col_biases) {
      f(p.linear_biases_f.data(), p.col_biases_f.data());
    } else {
      f(p.linear_biases_f.data(), p.col_biases.data());
    }
  } else if (p.float_col_biases) {
    f(p.linear_biases.data(), p.col_biases_f.data());
  } else {
    f(p.linear_biases.data(), p.col_biases.data());
  }
}

// The linear terms and rows of a piece, every lane of the block 0 or 1, its
// sums not -0.0 and its biases finite: `add_linear` and `add_rows` to the
// bit, a term's bias added in the lanes where its product is 1. `Masks`
// says how a slot's lanes that are 1 are found (`every` for a linear term;
// for a row's partners, `lanes` of the row's variable) and how a bias is
// added to the sums of some lanes (`add`).
template <class Masks, class LinearBias, class ColBias, class Slot, class Sums>
inline void add_binary(const LaneProgram& p, const LaneProgram::Piece& x, const LinearBias* linear_bias,
                       const ColBias* col_bias, const Slot* slots, Sums& sum, Fetch& fetch) {
  const auto every = Masks::every(slots);
  const VarId* t = p.linear.data() + x.linear_begin;
  linear_bias += x.linear_begin;
  for (const VarId* end = p.linear.data() + x.linear_end; t != end; ++t, ++linear_bias) {
    fetch.next();
    prefetch(slots + t[LaneProgram::kAhead]);
    Masks::add(slots + *t, every, static_cast<double>(*linear_bias), sum);
  }
  const VarId* col = p.cols.data() + x.cols_begin;
  col_bias += x.cols_begin;
  for (const LaneProgram::Row *q = p.rows.data() + x.rows_begin, *end = p.rows.data() + x.rows_end; q != end; ++q) {
    fetch.next();
    prefetch(slots + q[LaneProgram::kAhead].row);
    // The row's variable's lanes that are 1, which a partner's must share.
    const auto a = Masks::lanes(slots + q->row, every);
    for (const VarId* last = col + q->count; col != last; ++col, ++col_bias) {
      prefetch(slots + col[LaneProgram::kAhead]);
      Masks::add(slots + *col, a, static_cast<double>(*col_bias), sum);
    }
  }
}

#if defined(__x86_64__)
// AVX-512: slots that are all 0 or 1, as the masks of the lanes that are 1,
// a part's lanes in the low eight bits of its mask.
struct Bits {
  __mmask8 part[kParts];
};

// Of half-bytes, the low halves' lowest bit and the high halves'.
struct NibbleLanes {
  __m128i low, high;
};

OV_TARGET_AVX512 inline NibbleLanes every_lane(const NibbleSlot*) {
  return {_mm_set1_epi8(0x01), _mm_set1_epi8(0x10)};
}

OV_TARGET_AVX512 inline NibbleLanes lanes_of(const NibbleSlot* p, const NibbleLanes& every) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->bytes));
  return {_mm_and_si128(a, every.low), _mm_and_si128(a, every.high)};
}

OV_TARGET_AVX512 inline void bits_of(const NibbleSlot* p, const NibbleLanes& lanes, Bits& k) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->bytes));
  const __mmask16 l = _mm_test_epi8_mask(x, lanes.low);
  const __mmask16 h = _mm_test_epi8_mask(x, lanes.high);
  k.part[0] = static_cast<__mmask8>(l);
  k.part[1] = static_cast<__mmask8>(_kshiftri_mask16(l, 8));
  k.part[2] = static_cast<__mmask8>(h);
  k.part[3] = static_cast<__mmask8>(_kshiftri_mask16(h, 8));
}

// Of bits, the word itself: part h is its byte h.
inline std::uint32_t every_lane(const BitSlot*) { return ~std::uint32_t{0}; }
inline std::uint32_t lanes_of(const BitSlot* p, std::uint32_t every) { return p->bits & every; }

OV_TARGET_AVX512 inline void bits_of(const BitSlot* p, std::uint32_t lanes, Bits& k) {
  const std::uint32_t w = p->bits & lanes;
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) k.part[h] = static_cast<__mmask8>(w >> (8 * h));
}

// The bias added to the lanes of `k`: where a lane is 0, the term is a zero
// (the bias finite), which leaves a sum that is not -0.0 as it is. (A finite
// bias is never NaN, so no masked addition meets two NaNs, and the order of
// its operands does not show.)
OV_TARGET_AVX512 inline void add_where(const Bits& k, double b, Lanes& sum) {
  const __m512d bias = _mm512_set1_pd(b);
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) {
    const __m512d s = reinterpret_cast<__m512d>(sum[h]);
    sum[h] = reinterpret_cast<F64x8>(_mm512_mask_add_pd(s, k.part[h], s, bias));
  }
}

struct MasksAvx512 {
  template <class Slot>
  static auto every(const Slot* p) {
    return every_lane(p);
  }
  template <class Slot, class L>
  static auto lanes(const Slot* p, const L& every) {
    return lanes_of(p, every);
  }
  template <class Slot, class L>
  OV_TARGET_AVX512 static void add(const Slot* p, const L& lanes, double b, Lanes& sum) {
    Bits k;
    bits_of(p, lanes, k);
    add_where(k, b, sum);
  }
};

// AVX2: the lanes of a slot that are 1 as one word (bit j for lane j), and
// the sums as eight vectors of 4 doubles (vector q holds lanes 4q to
// 4q + 3), all of which stay in registers. A bias goes to the lanes of a
// word through a table of the 16 masks of four lanes, one per half-byte of
// the word (one load and an AND a vector, where spreading the bits over the
// lanes takes a shift and a comparison): where a lane is 0, the term is a
// zero (the bias finite), which leaves a sum that is not -0.0 as it is.
struct Quarters {
  __m256d q[kQuarters];
};

struct QuarterMasks {
  alignas(32) std::uint64_t lanes[16][4];
};

constexpr QuarterMasks quarter_masks() {
  QuarterMasks m{};
  for (std::size_t k = 0; k < 16; ++k) {
    for (std::size_t j = 0; j < 4; ++j) m.lanes[k][j] = (k >> j & 1) != 0 ? ~std::uint64_t{0} : 0;
  }
  return m;
}

constexpr QuarterMasks kQuarterMasks = quarter_masks();

inline std::uint32_t word_of(const BitSlot* p) { return p->bits; }

// Of half-bytes, each byte's lowest bit (lanes 0 to 15) and the lowest bit
// of its high half (lanes 16 to 31), moved to the byte's top bit and
// gathered.
OV_TARGET_AVX2 inline std::uint32_t word_of(const NibbleSlot* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->bytes));
  const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(x, 7)));
  const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(x, 3)));
  return low | high << 16;
}

OV_TARGET_AVX2 inline void add_where(std::uint32_t w, double b, Quarters& sum) {
  const __m256d bias = _mm256_set1_pd(b);
  // Each half-byte's offset into the table, a shift and an AND away.
  constexpr unsigned kEntry = 5;
  static_assert(sizeof kQuarterMasks.lanes[0] == std::size_t{1} << kEntry);
  const std::uint64_t offsets = std::uint64_t{w} << kEntry;
  const auto* table = reinterpret_cast<const char*>(kQuarterMasks.lanes);
#pragma GCC unroll 8
  for (std::size_t q = 0; q < kQuarters; ++q) {
    const auto* mask = reinterpret_cast<const double*>(table + ((offsets >> (4 * q)) & (std::uint64_t{0xF} << kEntry)));
    sum.q[q] = _mm256_add_pd(sum.q[q], _mm256_and_pd(bias, _mm256_load_pd(mask)));
  }
}

struct MasksAvx2 {
  template <class Slot>
  static std::uint32_t every(const Slot*) {
    return ~std::uint32_t{0};
  }
  template <class Slot>
  static std::uint32_t lanes(const Slot* p, std::uint32_t every) {
    return word_of(p) & every;
  }
  template <class Slot>
  OV_TARGET_AVX2 static void add(const Slot* p, std::uint32_t lanes, double b, Quarters& sum) {
    add_where(word_of(p) & lanes, b, sum);
  }
};
#endif

// The W vectors of the piece's sums from vector h0 on: its linear terms
// and rows unless `terms` is false (added already), then its products; the
// sums begin at the expression's offset when `from_offset`, else at `sums`.
template <Isa isa, std::size_t W, class At>
[[gnu::always_inline]] inline void evaluate_parts(const LaneProgram& p, const LaneProgram::Piece& x, At at,
                                                  std::size_t h0, bool terms, bool from_offset, double* sums,
                                                  Fetch& fetch) {
  using V = VectorOf<isa>;
  constexpr std::size_t width = kWidth<V>;
  // One sum per vector, each its own chain of additions.
  V sum[W], a[W], c[W];
  if (from_offset) {
    broadcast(p.extents[x.expression].offset, sum[0]);
#pragma GCC unroll 8
    for (std::size_t h = 1; h < W; ++h) sum[h] = sum[0];
  } else {
    std::memcpy(sum, sums + width * h0, sizeof sum);
  }
  if (terms) {
    const bool lead = h0 == 0;
    with_biases(p, [&](const auto* linear_bias, const auto* col_bias) {
      add_linear<isa>(p.linear.data() + x.linear_begin, p.linear.data() + x.linear_end,
                      linear_bias + x.linear_begin, at, h0, lead, sum, fetch);
      add_rows<isa>(p.rows.data() + x.rows_begin, p.rows.data() + x.rows_end, p.cols.data() + x.cols_begin,
                    col_bias + x.cols_begin, at, h0, lead, sum, fetch);
    });
  }
  const LaneProgram::Product* e = p.products.data() + x.products_begin;
  for (const LaneProgram::Product* end = p.products.data() + x.products_end; e != end; ++e) {
    broadcast(e->value, c[0]);
#pragma GCC unroll 8
    for (std::size_t h = 1; h < W; ++h) c[h] = c[0];
    for (const VarId* id = p.ids.data() + e->first, *last = id + e->count; id != last; ++id) {
      load<isa>(at(*id), h0, a);
#pragma GCC unroll 8
      for (std::size_t h = 0; h < W; ++h) multiply_lanes<isa>(c[h], a[h], at(*id), h0 + h);
    }
#pragma GCC unroll 8
    for (std::size_t h = 0; h < W; ++h) add_term<isa>(c[h], sum[h]);
  }
  std::memcpy(sums + width * h0, sum, sizeof sum);
}

// The piece on a block held in the form `Row` names, its slots at `at(id)`:
// read under masks when `masked` (`adds_under_masks`: every one 0 or 1),
// `slots` then being the block's slots, where the row says the form's slots
// tell the lanes that are 1 (`kMasks`).
template <Isa isa, class Row, class At>
[[gnu::always_inline]] inline void evaluate(const LaneProgram& p, const LaneProgram::Piece& x, At at, double* sums,
                                            Fetch& fetch, const typename Row::Slot* slots, bool masked) {
  bool terms = true;
  bool from_offset = x.first;
#if defined(__x86_64__)
  if constexpr (isa_forms(isa).masks && Row::kMasks) {
    if (masked) {
      using Masks = std::conditional_t<isa == Isa::Avx512, MasksAvx512, MasksAvx2>;
      using Sums = std::conditional_t<isa == Isa::Avx512, Lanes, Quarters>;
      Sums sum;
      if (x.first) {
        for (std::size_t s = 0; s < kLanes; ++s) sums[s] = p.extents[x.expression].offset;
      }
      std::memcpy(&sum, sums, sizeof sum);
      with_biases(p, [&](const auto* linear_bias, const auto* col_bias) {
        add_binary<Masks>(p, x, linear_bias, col_bias, slots, sum, fetch);
      });
      std::memcpy(sums, &sum, sizeof sum);
      if (x.products_begin == x.products_end) return;
      terms = false;
      from_offset = false;
    }
  }
#endif
  constexpr std::size_t W = kAtOnce<isa>;
  for (std::size_t h0 = 0; h0 < kLanes / kWidth<VectorOf<isa>>; h0 += W) {
    evaluate_parts<isa, W>(p, x, at, h0, terms, from_offset, sums, fetch);
  }
}

}  // namespace

}  // namespace ov::evaluation
