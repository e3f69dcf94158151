// The lane kernel of each instruction set (evaluate_lanes.h), stamped out
// from the one body (evaluate_kernel.h): one entry point per set, which
// settles the block's scratch form once per call, from its row
// (evaluate_scratch.h), and runs the body on that form's slots.
#include "core/model/evaluate_lanes.h"

#include "core/model/evaluate_kernel.h"

namespace ov::evaluation {

namespace {

// The piece on a block held in the form `Row` names: doubles where they
// are (`BlockLanes::wide`), or the scratch slots, each kSlotBytes apart.
template <Isa isa, class Row>
[[gnu::always_inline]] inline void evaluate_form(const LaneProgram& p, const LaneProgram::Piece& k,
                                                 const BlockLanes& lanes, bool masked, double* out, Fetch& fetch) {
  using Slot = typename Row::Slot;
  if constexpr (std::is_same_v<Slot, double>) {
    evaluate<isa, Row>(p, k, [wide = lanes.wide](VarId id) { return wide[id]; }, out, fetch, nullptr, false);
  } else {
    constexpr std::size_t per_slot = Row::kSlotBytes / sizeof(Slot);
    const auto* slots = reinterpret_cast<const Slot*>(lanes.narrow);
    auto at = [slots](VarId id) { return slots + static_cast<std::size_t>(id) * per_slot; };
    evaluate<isa, Row>(p, k, at, out, fetch, slots, masked);
  }
}

template <Isa isa>
[[gnu::always_inline]] inline void evaluate_any(const LaneProgram& p, const LaneProgram::Piece& k, BlockLanes& lanes,
                                                double* out) {
  Fetch fetch{lanes.fetch, lanes.fetch_end};
  const bool masked = adds_under_masks(isa_forms(isa).masks, lanes, k);
  static_assert(kScratchKinds == 4, "a case per form");
  switch (lanes.scratch) {
    case Scratch::Bits: evaluate_form<isa, RowOf<Scratch::Bits>>(p, k, lanes, masked, out, fetch); break;
    case Scratch::Nibbles: evaluate_form<isa, RowOf<Scratch::Nibbles>>(p, k, lanes, masked, out, fetch); break;
    case Scratch::Bytes: evaluate_form<isa, RowOf<Scratch::Bytes>>(p, k, lanes, masked, out, fetch); break;
    case Scratch::Doubles: evaluate_form<isa, RowOf<Scratch::Doubles>>(p, k, lanes, masked, out, fetch); break;
  }
  lanes.fetch = fetch.at;
}

}  // namespace

// The kernel of one instruction set, from the one body, as
// `lanes_name`. The attributes, when given, compile it for the set,
// flattened: the set's own loads and masked additions can be inlined into
// it but not into the generic body on the way.
// (The barrier: the slots the multiplications read by address alone,
// mul_first, are written before it.)
#define OV_LANE_KERNEL(name, isa, ...)                                                                           \
  __VA_ARGS__ void lanes_##name(const LaneProgram& p, const LaneProgram::Piece& k, BlockLanes& lanes, double* out) { \
    asm volatile("" ::: "memory");                                                                               \
    evaluate_any<isa>(p, k, lanes, out);                                                                         \
  }

OV_LANE_KERNEL(baseline, Isa::Baseline)
#if defined(__x86_64__)
OV_LANE_KERNEL(avx2, Isa::Avx2, OV_TARGET_AVX2 __attribute__((flatten)))
OV_LANE_KERNEL(avx512, Isa::Avx512, OV_TARGET_AVX512 __attribute__((flatten)))
#endif
#undef OV_LANE_KERNEL

}  // namespace ov::evaluation
