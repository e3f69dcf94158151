// The choice among the evaluation's forms (evaluate_forms.h).
#include "core/model/evaluate_forms.h"

#include <algorithm>

namespace ov::evaluation {
namespace {

// A run is at least kMinBlocks blocks long, longer while its scratch stays
// within kNarrowBytes as half-bytes (bits go as far) or bytes, or
// kWideBytes as doubles (up to kMaxBlocks, and no longer than the samples).
// (Exercised by
// bench/core/model/evaluate_bench.cpp, BM_EvaluateSparseQuadratic and its
// Cold form at 5,000 and 20,000 variables.)
constexpr std::size_t kMinBlocks = 4;
constexpr std::size_t kMaxBlocks = 32;
constexpr std::size_t kNarrowBytes = std::size_t{16} << 20;
constexpr std::size_t kWideBytes = std::size_t{1} << 20;

// When the doubles of a run stay in the cache anyway, narrowing them to
// bytes or half-bytes would only cost time (bits are still worth it).
bool wide_only(std::size_t slots) {
  return kMinBlocks * std::max<std::size_t>(1, slots * kLanes) * sizeof(double) <= kWideBytes;
}

}  // namespace

Choice choose(const Work& work, bool masks, const Fitting& fitting) {
  // A block's bytes as bytes (its doubles' count).
  const std::size_t block = std::max<std::size_t>(1, work.slots * kLanes);
  const std::size_t needed = (work.samples + kLanes - 1) / kLanes;
  auto blocks_within = [&](std::size_t bytes) {
    return std::min(std::clamp(bytes / block, kMinBlocks, kMaxBlocks), needed);
  };
  const bool only_wide = wide_only(work.slots);
  Choice c;
  // Blocks and terms that stay in cache as bytes and doubles are read
  // fastest so; larger ones take fewer bytes.
  c.float_biases = !only_wide && work.slots * kLanes + work.term_bytes > fitting.cache_bytes;
  // Values that are all 0 or 1 are held as bits, whatever the size (even
  // where doubles would stay in cache: a term then costs a few masked
  // additions, not a product of loaded lanes), where the kernel adds under
  // masks; others in the form that suits the size. Bits are tried only when
  // every slot is a binary's: a spin's or an integer's column that turns
  // out not to fit them, met late in a run, would cost that run a second
  // fill.
  const bool bits = fitting.bits_everywhere || (masks && work.all_binary);
  c.after_bits = only_wide ? Scratch::Doubles : c.float_biases ? Scratch::Nibbles : Scratch::Bytes;
  c.first = bits ? Scratch::Bits : c.after_bits;
  const std::size_t wide_blocks = blocks_within(kWideBytes / sizeof(double));
  // (Bits take the least room; their runs are as long as the half-bytes'.)
  const std::size_t nibble_blocks =
      only_wide ? wide_blocks : blocks_within(kNarrowBytes * kLanes / kNibbleSlotBytes);
  const std::size_t byte_blocks = only_wide ? wide_blocks : blocks_within(kNarrowBytes);
  // (Each form named, so that a form added to `Scratch` cannot take another's
  // entry.)
  auto blocks_of = [&](Scratch scratch) {
    switch (scratch) {
      case Scratch::Bits:
      case Scratch::Nibbles: return nibble_blocks;
      case Scratch::Bytes: return byte_blocks;
      case Scratch::Doubles: break;
    }
    return wide_blocks;
  };
  for (std::size_t k = 0; k < kScratchKinds; ++k) c.run_blocks[k] = blocks_of(static_cast<Scratch>(k));
  return c;
}

Scratch wider(Scratch scratch, const Choice& choice) {
  switch (scratch) {
    case Scratch::Bits: return choice.after_bits;
    case Scratch::Nibbles: return Scratch::Bytes;
    case Scratch::Bytes:
    case Scratch::Doubles: break;
  }
  return Scratch::Doubles;
}

std::size_t Choice::scratch_bytes(std::size_t slots) const {
  std::size_t bytes = 0;
  for (Scratch s = first; s != Scratch::Doubles; s = wider(s, *this)) {
    bytes = std::max(bytes, blocks(s) * slots * slot_bytes(s));
  }
  return bytes;
}

Form form_of(const IsaForms& forms, const LaneProgram& program, const BlockLanes& lanes,
             const LaneProgram::Piece& piece) {
  return {lanes.scratch, adds_under_masks(forms.masks, lanes, piece), program.float_linear_biases,
          program.float_col_biases};
}

std::string describe(const Form& form) {
  std::string out = scratch_name(form.scratch);
  out += form.masked ? ", masked" : ", unmasked";
  out += form.float_linear ? ", float linear biases" : ", double linear biases";
  out += form.float_cols ? ", float quadratic biases" : ", double quadratic biases";
  return out;
}

}  // namespace ov::evaluation
