// The ordered arithmetic of the lane kernels (model/evaluate_kernel.h) on
// vectors of doubles: a term added to a sum and a product of two vectors,
// each taking its operands in the order written on every instruction set
// (the order of the one-sample evaluation, nan_order.h): where both
// operands of a lane are NaN, the first one's NaN is passed on. A compiler
// takes the operands of `+` and `*` in either order, so each of these is
// one instruction in inline asm. Multiplications meet two NaNs only where
// the values are doubles (a small integer is never NaN); the others are
// left to the compiler. (Off x86 the operations are the plain ones.)
#pragma once

#include <cstddef>
#include <type_traits>

#include "core/simd/isa.h"

namespace ov::nan_order {

using simd::Isa;

// Vectors of 8, 4 and 2 doubles: AVX-512's, AVX2's and SSE2's registers.
// Vector operations act lane by lane, each rounded as the scalar one.
using F64x8 = double __attribute__((vector_size(8 * sizeof(double))));
using F64x4 = double __attribute__((vector_size(4 * sizeof(double))));
using F64x2 = double __attribute__((vector_size(2 * sizeof(double))));

// The doubles of a vector type.
template <class V>
constexpr std::size_t kWidth = sizeof(V) / sizeof(double);

#if defined(__x86_64__)
// SSE2's two-operand forms: `addpd b, a` is a = a + b, a first.
inline F64x2 add_first(F64x2 a, F64x2 b) {
  asm("addpd %1, %0" : "+x"(a) : "x"(b));
  return a;
}
inline F64x2 mul_first(F64x2 a, F64x2 b) {
  asm("mulpd %1, %0" : "+x"(a) : "x"(b));
  return a;
}

// AVX's three-operand forms: `vaddpd b, a, r` is r = a + b, a first. A
// slot's doubles are read by the multiplication itself, from their address
// in registers alone (the slot, and the offset of vector h): an asm that
// named them as a memory operand would be taken to read any memory, and the
// sums, which the compiler holds in registers across a piece's terms only
// while nothing in between may read them, would go through memory on every
// term. No kernel writes a slot, and each kernel begins with a barrier
// (model/evaluate_lanes.cpp) past which the slots are written. A new sum is
// the asm's own output (`r`), copied to the sum: tied to the sum's
// register, it cost more moves.
// (The vectors go by reference: a wide one passed by value would change
// the call's ABI where it is not inlined.)
// The three for the vectors `V` of a set (its `target` attribute and the
// register constraint that names them).
#define OV_ORDERED_AVX(V, target, reg)                                              \
  target inline void add_term_first(const V& term, V& sum) {                        \
    V r;                                                                            \
    asm("vaddpd %2, %1, %0" : "=" reg(r) : reg(term), reg(sum));                    \
    sum = r;                                                                        \
  }                                                                                 \
  target inline void mul_first(const V& a, const V& b, V& r) {                      \
    asm("vmulpd %2, %1, %0" : "=" reg(r) : reg(a), reg(b));                         \
  }                                                                                 \
  target inline void mul_first(const V& a, const double* b, std::size_t at, V& r) { \
    asm("vmulpd (%2,%3,8), %1, %0" : "=" reg(r) : reg(a), "r"(b), "r"(at));         \
  }
OV_ORDERED_AVX(F64x4, OV_TARGET_AVX2, "x")
OV_ORDERED_AVX(F64x8, OV_TARGET_AVX512, "v")
#undef OV_ORDERED_AVX
#endif

// sum = term + sum. (Through local vectors: an asm that wrote an array's
// element itself would keep the compiler from holding the array in
// registers across a loop.)
template <Isa isa, class V>
[[gnu::always_inline]] inline void add_term(const V& term, V& sum) {
#if defined(__x86_64__)
  V r = sum;
  if constexpr (isa == Isa::Baseline) {
    r = add_first(term, r);
  } else {
    add_term_first(term, r);
  }
  sum = r;
#else
  sum = term + sum;
#endif
}

// a = a * b, in that order where `ordered`.
template <Isa isa, bool ordered, class V>
[[gnu::always_inline]] inline void multiply(V& a, const V& b) {
#if defined(__x86_64__)
  if constexpr (ordered) {
    V r;
    if constexpr (isa == Isa::Baseline) {
      r = mul_first(a, b);
    } else {
      mul_first(a, b, r);
    }
    a = r;
    return;
  }
#endif
  a = a * b;
}

// a = a * lanes, where `lanes` is vector h of the slot at `slot` as `load`
// gave it; in that order where the slot holds doubles, read from the slot
// itself on the vector sets (SSE2's memory operands must be aligned, which
// a slot's doubles need not be).
template <Isa isa, class V, class T>
[[gnu::always_inline]] inline void multiply_lanes(V& a, const V& lanes, const T* slot, std::size_t h) {
#if defined(__x86_64__)
  if constexpr (std::is_same_v<T, double> && isa != Isa::Baseline) {
    V r;
    mul_first(a, slot, kWidth<V> * h, r);
    a = r;
    return;
  }
#endif
  multiply<isa, std::is_same_v<T, double>>(a, lanes);
}

}  // namespace ov::nan_order
