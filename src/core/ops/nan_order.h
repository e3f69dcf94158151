// Additions and multiplications whose NaN is the one their operands' order
// says. When both operands are NaN, x86 passes on the first one (made
// quiet), sign and payload; a compiler treats these operations as
// commutative and takes the operands in whatever order suits its registers,
// so the same source may pass on either NaN, differently in two builds or
// two instruction sets. The evaluation writes its arithmetic through these,
// and the lane kernels (model/evaluate_kernel.h, through nan_order_vectors.h)
// take the operands in the same order on every instruction set, so that
// every form gives the one-sample evaluation's bits, NaN included:
// - a term is the first operand of the addition that adds it to a sum (a
//   NaN term passes over a NaN sum);
// - a bias is the first factor of a linear or higher-order term, whose
//   values follow in order; a quadratic term is (row's value * column's
//   value) * bias.
// (Off x86 the operations are the plain ones.)
#pragma once

namespace ov::nan_order {

// `name(a, b)` is `a op b`, with a's NaN when both are NaN; `insn` is the
// scalar instruction, in its SSE2 two-operand form (`addsd b, a` is a = a +
// b), which every x86-64 processor runs. These serve the one-sample
// evaluation, compiled for the baseline; the vector kernels write their own
// (model/evaluate_lanes.cpp). ("x" names xmm0-15 only, which that form can
// encode whatever the build's flags.)
#if defined(__x86_64__)
#define OV_NAN_ORDER_OP(name, insn, op)                               \
  [[gnu::always_inline]] inline double name(double a, double b) {     \
    asm(insn " %1, %0" : "+x"(a) : "xm"(b));                          \
    return a;                                                         \
  }
#else
#define OV_NAN_ORDER_OP(name, insn, op) \
  [[gnu::always_inline]] inline double name(double a, double b) { return a op b; }
#endif

OV_NAN_ORDER_OP(add, "addsd", +)
OV_NAN_ORDER_OP(mul, "mulsd", *)
#undef OV_NAN_ORDER_OP

}  // namespace ov::nan_order
