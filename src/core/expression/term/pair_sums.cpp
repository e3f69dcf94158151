#include "core/expression/term/pair_sums.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/expression/term/linear.h"
#include "core/ops/nan_order.h"
#include "core/util/keyed_table.h"

namespace ov {
namespace {

using WritePairSums = bool (*)(const double* up, const double* low, std::size_t from, std::size_t n,
                               OneVarTerm* out);

bool write_pair_sums_scalar(const double* up, const double* low, std::size_t from, std::size_t n, OneVarTerm* out) {
  bool zero = false;
  for (std::size_t j = from; j < n; ++j, ++out) {
    const double d = nan_order::add(up[j], low[j]);
    zero |= is_zero(d);
    *out = {static_cast<VarId>(j), d};
  }
  return zero;
}

#if defined(__x86_64__)
static_assert(sizeof(OneVarTerm) == 16 && offsetof(OneVarTerm, idx) == 0 && offsetof(OneVarTerm, bias) == 8,
              "the AVX2 forms write a term as its id's 8 bytes and its bias's 8");

// Four sums at a time. A term is 16 bytes, its id in the low half of the
// first 8 (the rest padding) and its bias in the second 8: the ids, held as
// 64-bit lanes, are interleaved with the sums, two terms to a 256-bit
// register. (The padding is written as 0; no reader looks at it.) The rest
// of the row, fewer than four sums, goes the scalar way. Streamed, the
// terms go out 16 bytes at a time, the alignment a row's room has (a
// streamed store must be aligned to its width; a term may not be, and a
// row whose room is not goes the cached way).
template <bool kStreamed>
OV_TARGET_AVX2 bool write_pair_sums_avx2(const double* up, const double* low, std::size_t from, std::size_t n,
                                         OneVarTerm* out) {
  if (kStreamed && reinterpret_cast<std::uintptr_t>(out) % 16 != 0) {
    return write_pair_sums_avx2<false>(up, low, from, n, out);
  }
  std::size_t j = from;
  __m256i ids = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(j)), _mm256_setr_epi64x(0, 1, 2, 3));
  const __m256i step = _mm256_set1_epi64x(4);
  const __m256d zero = _mm256_setzero_pd();
  __m256d zeros = zero;
  for (; j + 4 <= n; j += 4, out += 4) {
    const __m256d u = _mm256_loadu_pd(up + j);
    const __m256d l = _mm256_loadu_pd(low + j);
    __m256d sums;
    // `vaddpd l, u, sums` is sums = u + l, u's NaN first; the compiler
    // would take the operands of `+` in either order.
    asm("vaddpd %2, %1, %0" : "=x"(sums) : "x"(u), "x"(l));
    zeros = _mm256_or_pd(zeros, _mm256_cmp_pd(sums, zero, _CMP_EQ_OQ));
    const __m256i bits = _mm256_castpd_si256(sums);
    const __m256i even = _mm256_unpacklo_epi64(ids, bits);  // terms j, j + 2
    const __m256i odd = _mm256_unpackhi_epi64(ids, bits);   // terms j + 1, j + 3
    if constexpr (kStreamed) {
      auto* to = reinterpret_cast<__m128i*>(out);
      _mm_stream_si128(to, _mm256_castsi256_si128(even));
      _mm_stream_si128(to + 1, _mm256_castsi256_si128(odd));
      _mm_stream_si128(to + 2, _mm256_extracti128_si256(even, 1));
      _mm_stream_si128(to + 3, _mm256_extracti128_si256(odd, 1));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(even, odd, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2), _mm256_permute2x128_si256(even, odd, 0x31));
    }
    ids = _mm256_add_epi64(ids, step);
  }
  // Streamed stores are ordered after the others only by a fence: without
  // it another thread could see the row before its terms.
  if constexpr (kStreamed) _mm_sfence();
  const bool tail_zero = write_pair_sums_scalar(up, low, j, n, out);
  return tail_zero || _mm256_movemask_pd(zeros) != 0;
}
#endif

// A form: the set it is chosen for, and per way of storing, its name and
// its loop.
struct PairSumsForm {
  simd::Isa isa;
  std::string_view cached_name;
  WritePairSums cached;
  std::string_view streamed_name;
  WritePairSums streamed;
};

// The forms each set runs, by `simd::Isa`: the widest at or below it.
constexpr PairSumsForm kForms[] = {
    {simd::Isa::Baseline, "baseline", write_pair_sums_scalar, "baseline", write_pair_sums_scalar},
#if defined(__x86_64__)
    {simd::Isa::Avx2, "avx2", write_pair_sums_avx2<false>, "avx2 streamed", write_pair_sums_avx2<true>},
    // No AVX-512 form.
    {simd::Isa::Avx512, "avx2", write_pair_sums_avx2<false>, "avx2 streamed", write_pair_sums_avx2<true>},
#else
    {simd::Isa::Avx2, "baseline", write_pair_sums_scalar, "baseline", write_pair_sums_scalar},
    {simd::Isa::Avx512, "baseline", write_pair_sums_scalar, "baseline", write_pair_sums_scalar},
#endif
};
static_assert(keyed_in_order<simd::kIsas.size()>(kForms, &PairSumsForm::isa));

// The set each loop is compiled for, per way of storing; each form holds the
// loops of the widest set at or below its own and is named after that set.
constexpr simd::CompiledFor<WritePairSums> kCachedSets[] = {
    {write_pair_sums_scalar, simd::Isa::Baseline},
#if defined(__x86_64__)
    {write_pair_sums_avx2<false>, simd::Isa::Avx2},
#endif
};
constexpr simd::CompiledFor<WritePairSums> kStreamedSets[] = {
    {write_pair_sums_scalar, simd::Isa::Baseline},
#if defined(__x86_64__)
    {write_pair_sums_avx2<true>, simd::Isa::Avx2},
#endif
};
static_assert(std::ranges::all_of(kForms, [](const PairSumsForm& f) {
  return simd::holds_widest(f.isa, f.cached, kCachedSets) && simd::holds_widest(f.isa, f.streamed, kStreamedSets) &&
         f.cached_name == simd::to_text(simd::compiled_for(f.cached, kCachedSets));
}));

const PairSumsForm& form_of(simd::Isa isa) { return kForms[static_cast<std::size_t>(isa)]; }

}  // namespace

std::string_view pair_sums_form(simd::Isa isa, PairStores stores) {
  const PairSumsForm& f = form_of(isa);
  return stores == PairStores::Streamed ? f.streamed_name : f.cached_name;
}

bool write_pair_sums(const double* up, const double* low, std::size_t from, std::size_t n, OneVarTerm* out,
                     simd::Isa isa, PairStores stores) {
  const PairSumsForm& f = form_of(isa);
  return (stores == PairStores::Streamed ? f.streamed : f.cached)(up, low, from, n, out);
}

}  // namespace ov
