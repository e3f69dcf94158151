// Additions and multiplications whose NaN is the one their operands' order
// says. When both operands are NaN, x86 passes on the first one (made
// quiet), sign and payload; a compiler treats these operations as
// commutative and takes the operands in whatever order suits its registers,
// so the same source may pass on either NaN, differently in two builds or
// two instruction sets. The evaluation writes its arithmetic through these,
// and the lane kernels (model/evaluate_lanes.cpp) take the operands in the
// same order on every instruction set, so that every form gives the
// one-sample evaluation's bits, NaN included:
// - a term is the first operand of the addition that adds it to a sum (a
//   NaN term passes over a NaN sum);
// - a bias is the first factor of a linear or higher-order term, whose
//   values follow in order; a quadratic term is (row's value * column's
//   value) * bias.
// (Off x86 the operations are the plain ones.)
#pragma once

namespace ov::nan_order {

// a + b; a's NaN when both are NaN.
[[gnu::always_inline]] inline double add(double a, double b) {
#if defined(__x86_64__) && defined(__AVX__)
  double r;
  asm("vaddsd %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
  return r;
#elif defined(__x86_64__)
  asm("addsd %1, %0" : "+x"(a) : "xm"(b));
  return a;
#else
  return a + b;
#endif
}

// a * b; a's NaN when both are NaN.
[[gnu::always_inline]] inline double mul(double a, double b) {
#if defined(__x86_64__) && defined(__AVX__)
  double r;
  asm("vmulsd %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
  return r;
#elif defined(__x86_64__)
  asm("mulsd %1, %0" : "+x"(a) : "xm"(b));
  return a;
#else
  return a * b;
#endif
}

}  // namespace ov::nan_order
