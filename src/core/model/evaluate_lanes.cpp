// The lane kernels: one body per scratch layout, compiled for the baseline
// instruction set and for AVX2 and AVX-512 (chosen at run time). No kernel
// fuses a multiply and an add (-ffp-contract=off), and a small integer
// becomes the same double in every form, so all of them compute the same
// values. The AVX-512 body adds a term of 0-or-1 slots (bits, or half-bytes
// that happen to be 0 or 1) under the mask of the lanes where its product
// is 1; the others unpack every slot into doubles.
#include "core/model/evaluate_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::evaluation {

namespace {

// Whether the float nearest `b` is `b` itself, to the bit (NaN payloads
// included).
bool is_float(double b) {
  if (std::isfinite(b) && std::fabs(b) > std::numeric_limits<float>::max()) return false;
  return std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(b))) == std::bit_cast<std::uint64_t>(b);
}

std::vector<float> to_floats(std::vector<double>& biases) {
  std::vector<float> out(biases.begin(), biases.end());
  biases = {};
  return out;
}

}  // namespace

LaneProgram::LaneProgram(std::span<const Expression* const> expressions, std::span<const VarId> slot_of) {
  auto slot = [&](VarId id) {
    if (id >= slot_of.size()) [[unlikely]] fail_index(slot_of.size(), id);
    return slot_of[id];
  };
  std::vector<VarId> key;
  extents.reserve(expressions.size());
  for (const Expression* e : expressions) {
    for (const auto& t : e->linear().biases()) {
      linear.push_back(slot(t.idx));
      linear_biases.push_back(t.bias);
    }
    if (e->quadratic()) {
      for (const auto& row : e->quadratic()->adj()) {
        const auto& terms = row.neighborhood.terms;
        if (terms.empty()) continue;
        if (terms.size() > std::numeric_limits<std::uint32_t>::max()) fail("too many quadratic terms in a row");
        rows.push_back({slot(row.idx), static_cast<std::uint32_t>(terms.size())});
        for (const auto& col : terms) {
          cols.push_back(slot(col.idx));
          col_biases.push_back(col.bias);
        }
      }
    }
    if (e->higher_order()) {
      for (const auto& entry : *e->higher_order()) {
        higher_order::key_to_indices_into(entry.key, key);
        if (ids.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) fail("too many higher-order factors");
        products.push_back({entry.value, static_cast<std::uint32_t>(ids.size()), static_cast<std::uint32_t>(key.size())});
        for (VarId id : key) ids.push_back(slot(id));
      }
    }
    extents.push_back({e->offset(), linear.size(), rows.size(), products.size()});
  }
  auto finite = [](double b) { return std::isfinite(b); };
  finite_linear_biases = std::all_of(linear_biases.begin(), linear_biases.end(), finite);
  finite_col_biases = std::all_of(col_biases.begin(), col_biases.end(), finite);
  // The kernels look kAhead terms past the one they read, to fetch its
  // lanes early; past the last term they find slot 0, which exists
  // whenever there is a term at all.
  linear.resize(linear.size() + kAhead, 0);
  rows.resize(rows.size() + kAhead, Row{0, 0});
  cols.resize(cols.size() + kAhead, 0);
}

void LaneProgram::compact_biases() {
  if (!float_linear_biases && std::all_of(linear_biases.begin(), linear_biases.end(), is_float)) {
    float_linear_biases = true;
    linear_biases_f = to_floats(linear_biases);
  }
  if (!float_col_biases && std::all_of(col_biases.begin(), col_biases.end(), is_float)) {
    float_col_biases = true;
    col_biases_f = to_floats(col_biases);
  }
}

LaneProgram::TermSizes LaneProgram::term_sizes() const {
  return {sizeof(VarId) + (float_linear_biases ? sizeof(float) : sizeof(double)),
          sizeof(VarId) + (float_col_biases ? sizeof(float) : sizeof(double))};
}

std::size_t LaneProgram::term_bytes() const {
  const auto [linear_bytes, col_bytes] = term_sizes();
  return linear.size() * linear_bytes + rows.size() * sizeof(Row) + cols.size() * col_bytes +
         products.size() * sizeof(Product) + ids.size() * sizeof(VarId);
}

LaneProgram::Tiling LaneProgram::tiling(std::size_t chunk_bytes) const {
  const auto [linear_bytes, col_bytes] = term_sizes();
  Tiling out;
  out.chunk_starts.push_back(0);
  std::size_t used = 0;  // by the current chunk
  std::size_t linear = 0, row = 0, col = 0, product = 0;
  for (std::size_t k = 0; k < extents.size(); ++k) {
    const Extent& x = extents[k];
    const bool masked = finite_linear_biases && finite_col_biases && !(x.offset == 0.0 && std::signbit(x.offset));
    Piece piece{k, linear, linear, row, row, col, product, product, true, false, masked};
    // Makes room for `bytes` more: when the chunk is full, the piece so
    // far ends it, and the rest of the expression begins the next.
    auto take = [&](std::size_t bytes) {
      if (used > 0 && used + bytes > chunk_bytes) {
        if (piece.linear_end != piece.linear_begin || piece.rows_end != piece.rows_begin ||
            piece.products_end != piece.products_begin) {
          out.pieces.push_back(piece);
          piece = Piece{k, linear, linear, row, row, col, product, product, false, false, masked};
        }
        out.chunk_starts.push_back(out.pieces.size());
        used = 0;
      }
      used += bytes;
    };
    for (; linear < x.linear_end; ++linear) {
      take(linear_bytes);
      piece.linear_end = linear + 1;
    }
    for (; row < x.rows_end; ++row) {
      take(sizeof(Row) + rows[row].count * col_bytes);
      piece.rows_end = row + 1;
      col += rows[row].count;
    }
    for (; product < x.products_end; ++product) {
      take(sizeof(Product) + products[product].count * sizeof(VarId));
      piece.products_end = product + 1;
    }
    piece.last = true;
    out.pieces.push_back(piece);
  }
  out.chunk_starts.push_back(out.pieces.size());
  return out;
}

namespace {

// A block's lanes as kParts vectors of 8 doubles, which the compiler maps
// onto the target's registers (one AVX-512 register each). Vector operations
// act lane by lane, each rounded as the scalar one.
using F64x8 = double __attribute__((vector_size(8 * sizeof(double))));
using I32x8 = std::int32_t __attribute__((vector_size(8 * sizeof(std::int32_t))));
using I32x16 = std::int32_t __attribute__((vector_size(16 * sizeof(std::int32_t))));
using I16x8 = std::int16_t __attribute__((vector_size(8 * sizeof(std::int16_t))));
using I16x16 = std::int16_t __attribute__((vector_size(16 * sizeof(std::int16_t))));
using I8x8 = std::int8_t __attribute__((vector_size(8)));
using I8x16 = std::int8_t __attribute__((vector_size(16)));
constexpr std::size_t kParts = kLanes / 8;
using Lanes = F64x8[kParts];

// A slot of half-bytes, as its own pointer type.
struct Nibbles {
  std::int8_t bytes[kNibbleSlotBytes];
};

// A slot of bits, as its own pointer type.
struct BitWord {
  std::uint32_t bits;
};
static_assert(sizeof(BitWord) == kBitSlotBytes);

// The kLanes lanes of a slot. (The vectors are passed by reference: no
// vector of this width crosses a function boundary, inlined or not.)
// (Part by part: a copy of the whole array would go through memory.)
[[gnu::always_inline]] inline void load(const double* p, Lanes& v) {
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) std::memcpy(&v[h], p + 8 * h, sizeof v[h]);
}

[[gnu::always_inline]] inline void load(const std::int8_t* p, Lanes& v) {
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) {
    I8x8 b;
    std::memcpy(&b, p + 8 * h, sizeof b);
    // One width step at a time: the conversions the vector units have.
    v[h] = __builtin_convertvector(__builtin_convertvector(__builtin_convertvector(b, I16x8), I32x8), F64x8);
  }
}

[[gnu::always_inline]] inline void load(const Nibbles* p, Lanes& v) {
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

// Each bit as +0.0 or 1.0, the doubles the other forms give for 0 and 1.
[[gnu::always_inline]] inline void load(const BitWord* p, Lanes& v) {
  const I32x8 shift = {0, 1, 2, 3, 4, 5, 6, 7};
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) {
    const I32x8 byte = I32x8{} + static_cast<std::int32_t>((p->bits >> (8 * h)) & 0xFF);
    v[h] = __builtin_convertvector((byte >> shift) & 1, F64x8);
  }
}

// The instruction set a kernel body is compiled for: the generic loads
// above, or AVX-512's widening ones (which the compiler does not find on
// its own).
enum class Isa { Generic, Avx512 };

#if defined(__x86_64__)
// (The masked conversions: the unmasked ones trip a false uninitialised
// warning.)
__attribute__((target("avx512f"))) inline void load_avx512(const std::int8_t* p, Lanes& v) {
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
__attribute__((target("avx512f"))) inline void load_avx512(const Nibbles* p, Lanes& v) {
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
__attribute__((target("avx512f"))) inline void load_avx512(const BitWord* p, Lanes& v) {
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

// The linear terms [t, end), their biases from `bias` on, added to `sum`.
// `at(id)` is where the block's kLanes values of slot id are.
template <Isa isa, class Bias, class At>
[[gnu::always_inline]] inline void add_linear(const VarId* t, const VarId* end, const Bias* bias, At at, Lanes& sum,
                                              Fetch& fetch) {
  Lanes a;
  for (; t != end; ++t, ++bias) {
    fetch.next();
    prefetch(at(t[LaneProgram::kAhead]));
    load<isa>(at(*t), a);
    const double b = static_cast<double>(*bias);
#pragma GCC unroll 8
    for (std::size_t h = 0; h < kParts; ++h) sum[h] = sum[h] + b * a[h];
  }
}

// The rows [q, end), their partners from `col` on and their biases from
// `bias` on, added to `sum`. A row's variable is read once for all its
// terms.
template <Isa isa, class Bias, class At>
[[gnu::always_inline]] inline void add_rows(const LaneProgram::Row* q, const LaneProgram::Row* end, const VarId* col,
                                            const Bias* bias, At at, Lanes& sum, Fetch& fetch) {
  Lanes a, c;
  for (; q != end; ++q) {
    fetch.next();
    prefetch(at(q[LaneProgram::kAhead].row));
    load<isa>(at(q->row), a);
    for (const VarId* last = col + q->count; col != last; ++col, ++bias) {
      prefetch(at(col[LaneProgram::kAhead]));
      load<isa>(at(*col), c);
      const double b = static_cast<double>(*bias);
#pragma GCC unroll 8
      for (std::size_t h = 0; h < kParts; ++h) sum[h] = sum[h] + (a[h] * c[h]) * b;
    }
  }
}

#if defined(__x86_64__)
// Slots that are all 0 or 1, as the masks of the lanes that are 1: a part's
// lanes in the low eight bits of its mask. `lanes` selects the lanes a term
// may have (every lane for a linear term; for a row's partners, the lanes
// where the row's variable is 1).
struct Bits {
  __mmask8 part[kParts];
};

// Of half-bytes, the low halves' lowest bit and the high halves'.
struct NibbleLanes {
  __m128i low, high;
};

__attribute__((target("avx512f,avx512bw,avx512vl"))) inline NibbleLanes every_lane(const Nibbles*) {
  return {_mm_set1_epi8(0x01), _mm_set1_epi8(0x10)};
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) inline NibbleLanes lanes_of(const Nibbles* p,
                                                                              const NibbleLanes& every) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->bytes));
  return {_mm_and_si128(a, every.low), _mm_and_si128(a, every.high)};
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void bits_of(const Nibbles* p, const NibbleLanes& lanes,
                                                                      Bits& k) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->bytes));
  const __mmask16 l = _mm_test_epi8_mask(x, lanes.low);
  const __mmask16 h = _mm_test_epi8_mask(x, lanes.high);
  k.part[0] = static_cast<__mmask8>(l);
  k.part[1] = static_cast<__mmask8>(_kshiftri_mask16(l, 8));
  k.part[2] = static_cast<__mmask8>(h);
  k.part[3] = static_cast<__mmask8>(_kshiftri_mask16(h, 8));
}

// Of bits, the word itself: part h is its byte h.
inline std::uint32_t every_lane(const BitWord*) { return ~std::uint32_t{0}; }
inline std::uint32_t lanes_of(const BitWord* p, std::uint32_t every) { return p->bits & every; }

__attribute__((target("avx512f"))) inline void bits_of(const BitWord* p, std::uint32_t lanes, Bits& k) {
  const std::uint32_t w = p->bits & lanes;
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) k.part[h] = static_cast<__mmask8>(w >> (8 * h));
}

// The bias added to the lanes of `k`: where a lane is 0, the term is a zero
// (the bias finite), which leaves a sum that is not -0.0 as it is.
__attribute__((target("avx512f"))) inline void add_where(const Bits& k, double b, Lanes& sum) {
  const __m512d bias = _mm512_set1_pd(b);
#pragma GCC unroll 8
  for (std::size_t h = 0; h < kParts; ++h) {
    const __m512d s = reinterpret_cast<__m512d>(sum[h]);
    sum[h] = reinterpret_cast<F64x8>(_mm512_mask_add_pd(s, k.part[h], s, bias));
  }
}

// The linear terms and rows of a piece, every lane of the block 0 or 1, its
// sums not -0.0 and its biases finite: `add_linear` and `add_rows` to the
// bit, a term's bias added in the lanes where its product is 1.
template <class LinearBias, class ColBias, class Slot>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void add_binary(
    const LaneProgram& p, const LaneProgram::Piece& x, const LinearBias* linear_bias, const ColBias* col_bias,
    const Slot* slots, Lanes& sum, Fetch& fetch) {
  const auto every = every_lane(slots);
  Bits k;
  const VarId* t = p.linear.data() + x.linear_begin;
  linear_bias += x.linear_begin;
  for (const VarId* end = p.linear.data() + x.linear_end; t != end; ++t, ++linear_bias) {
    fetch.next();
    prefetch(slots + t[LaneProgram::kAhead]);
    bits_of(slots + *t, every, k);
    add_where(k, static_cast<double>(*linear_bias), sum);
  }
  const VarId* col = p.cols.data() + x.cols_begin;
  col_bias += x.cols_begin;
  for (const LaneProgram::Row *q = p.rows.data() + x.rows_begin, *end = p.rows.data() + x.rows_end; q != end; ++q) {
    fetch.next();
    prefetch(slots + q[LaneProgram::kAhead].row);
    // The row's variable's lanes that are 1, which a partner's must share.
    const auto a = lanes_of(slots + q->row, every);
    for (const VarId* last = col + q->count; col != last; ++col, ++col_bias) {
      prefetch(slots + col[LaneProgram::kAhead]);
      bits_of(slots + *col, a, k);
      add_where(k, static_cast<double>(*col_bias), sum);
    }
  }
}
#endif

// `binary`, when given, is the block's slots (half-bytes or bits), every
// one 0 or 1.
template <Isa isa, class At, class Slot = Nibbles>
[[gnu::always_inline]] inline void evaluate(const LaneProgram& p, const LaneProgram::Piece& x, At at, double* sums,
                                            Fetch& fetch, const Slot* binary = nullptr) {
  // One sum per part, each its own chain of additions.
  Lanes sum, a, c;
  if (x.first) {
    for (std::size_t s = 0; s < 8; ++s) sum[0][s] = p.extents[x.expression].offset;
#pragma GCC unroll 8
    for (std::size_t h = 1; h < kParts; ++h) sum[h] = sum[0];
  } else {
    std::memcpy(sum, sums, sizeof sum);
  }
  bool done = false;
#if defined(__x86_64__)
  if constexpr (isa == Isa::Avx512) {
    if (binary != nullptr && x.masked) {
      done = true;
      if (p.float_linear_biases) {
        if (p.float_col_biases) {
          add_binary(p, x, p.linear_biases_f.data(), p.col_biases_f.data(), binary, sum, fetch);
        } else {
          add_binary(p, x, p.linear_biases_f.data(), p.col_biases.data(), binary, sum, fetch);
        }
      } else if (p.float_col_biases) {
        add_binary(p, x, p.linear_biases.data(), p.col_biases_f.data(), binary, sum, fetch);
      } else {
        add_binary(p, x, p.linear_biases.data(), p.col_biases.data(), binary, sum, fetch);
      }
    }
  }
#endif
  if (!done) {
    const VarId* t = p.linear.data() + x.linear_begin;
    const VarId* t_end = p.linear.data() + x.linear_end;
    if (p.float_linear_biases) {
      add_linear<isa>(t, t_end, p.linear_biases_f.data() + x.linear_begin, at, sum, fetch);
    } else {
      add_linear<isa>(t, t_end, p.linear_biases.data() + x.linear_begin, at, sum, fetch);
    }
    const LaneProgram::Row* q = p.rows.data() + x.rows_begin;
    const LaneProgram::Row* q_end = p.rows.data() + x.rows_end;
    const VarId* col = p.cols.data() + x.cols_begin;
    if (p.float_col_biases) {
      add_rows<isa>(q, q_end, col, p.col_biases_f.data() + x.cols_begin, at, sum, fetch);
    } else {
      add_rows<isa>(q, q_end, col, p.col_biases.data() + x.cols_begin, at, sum, fetch);
    }
  }
  const LaneProgram::Product* e = p.products.data() + x.products_begin;
  for (const LaneProgram::Product* end = p.products.data() + x.products_end; e != end; ++e) {
    for (std::size_t s = 0; s < 8; ++s) c[0][s] = e->value;
#pragma GCC unroll 8
    for (std::size_t h = 1; h < kParts; ++h) c[h] = c[0];
    for (const VarId* id = p.ids.data() + e->first, *last = id + e->count; id != last; ++id) {
      load<isa>(at(*id), a);
#pragma GCC unroll 8
      for (std::size_t h = 0; h < kParts; ++h) c[h] = c[h] * a[h];
    }
#pragma GCC unroll 8
    for (std::size_t h = 0; h < kParts; ++h) sum[h] = sum[h] + c[h];
  }
  std::memcpy(sums, sum, sizeof sum);
}

template <Isa isa>
[[gnu::always_inline]] inline void evaluate_any(const LaneProgram& p, const LaneProgram::Piece& k, BlockLanes& lanes,
                                                double* out) {
  Fetch fetch{lanes.fetch, lanes.fetch_end};
  if (lanes.wide != nullptr) {
    evaluate<isa>(p, k, [wide = lanes.wide](VarId id) { return wide[id]; }, out, fetch);
  } else if (lanes.form == NarrowForm::Bits) {
    const auto* slots = reinterpret_cast<const BitWord*>(lanes.narrow);
    evaluate<isa>(p, k, [slots](VarId id) { return slots + id; }, out, fetch, slots);
  } else if (lanes.form == NarrowForm::Nibbles) {
    const auto* slots = reinterpret_cast<const Nibbles*>(lanes.narrow);
    evaluate<isa>(p, k, [slots](VarId id) { return slots + id; }, out, fetch, lanes.binary ? slots : nullptr);
  } else {
    evaluate<isa>(
        p, k, [narrow = lanes.narrow](VarId id) { return narrow + static_cast<std::size_t>(id) * kLanes; }, out, fetch);
  }
  lanes.fetch = fetch.at;
}

void evaluate_baseline(const LaneProgram& p, const LaneProgram::Piece& k, BlockLanes& lanes, double* out) {
  evaluate_any<Isa::Generic>(p, k, lanes, out);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void evaluate_avx2(const LaneProgram& p, const LaneProgram::Piece& k, BlockLanes& lanes,
                                                   double* out) {
  evaluate_any<Isa::Generic>(p, k, lanes, out);
}

// (Flattened: the widening loads, compiled for AVX-512 only, can be inlined
// into this function but not into the generic body on the way.)
__attribute__((target("avx512f,avx512bw,avx512vl"), flatten)) void evaluate_avx512(const LaneProgram& p,
                                                                                  const LaneProgram::Piece& k,
                                                                                  BlockLanes& lanes, double* out) {
  evaluate_any<Isa::Avx512>(p, k, lanes, out);
}
#endif

}  // namespace

LaneIsa best_lane_isa() {
  for (LaneIsa isa : {LaneIsa::Avx512, LaneIsa::Avx2}) {
    if (lane_isa_supported(isa)) return isa;
  }
  return LaneIsa::Plain;
}

bool lane_isa_supported(LaneIsa isa) {
  switch (isa) {
    case LaneIsa::Plain: return true;
#if defined(__x86_64__)
    case LaneIsa::Avx2: return __builtin_cpu_supports("avx2");
    // The column pass needs more than the foundation.
    case LaneIsa::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#endif
    default: return false;
  }
}

bool lane_isa_masks(LaneIsa isa) { return isa == LaneIsa::Avx512; }

LaneProgram::Kernel LaneProgram::kernel(LaneIsa isa) {
  switch (isa) {
#if defined(__x86_64__)
    case LaneIsa::Avx512: return evaluate_avx512;
    case LaneIsa::Avx2: return evaluate_avx2;
#endif
    default: return evaluate_baseline;
  }
}

}  // namespace ov::evaluation
