// Every form the evaluation of many samples takes, in one place, and the
// conditions under which each is chosen. A form is:
// - the scratch a block's samples are held in (`Scratch`): bits (every
//   value +0.0 or 1.0), half-bytes (integers in [-8, 7]) or bytes
//   (integers in [-128, 127]), the first of those `choose` lets a run try
//   that holds its values, else doubles read from the columns;
// - how the terms' biases are held: each list (linear, quadratic) as floats
//   when the terms do not stay in cache and every bias of the list is a
//   float's value, else as doubles;
// - whether the kernel adds a term's bias under the mask of the lanes where
//   its product is 1 (`adds_under_masks`) or multiplies lanes out;
// - the instruction set the kernel and the column pass are compiled for
//   (`kIsaForms`).
// Every form gives the same results to the bit; they differ only in speed.
// `choose` picks the scratch and the biases from the sizes of the work
// before a sample is read, `wider` is where a run goes when a value does
// not fit its scratch, and `form_of` names the form a kernel call takes: the
// kernels ask `adds_under_masks` themselves, and the evaluation hands the
// forms it took to a caller that asks (a test that reaches each form).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "core/model/evaluate_columns.h"
#include "core/model/evaluate_lanes.h"
#include "core/simd/isa.h"
#include "core/util/keyed_table.h"

namespace ov::evaluation {

// What one instruction set brings: its lane kernel, its column passes, and
// whether the kernel adds a term of 0-or-1 slots under a mask of the lanes
// where its product is 1 (a block of bits then costs least; the baseline
// unpacks bits into doubles).
struct IsaForms {
  simd::Isa isa;
  LaneProgram::Kernel kernel;
  const ColumnReader* columns;
  bool masks;
};

// By `simd::Isa`, entry k set k's. (Off x86, only the baseline exists, and
// stands for all.)
inline constexpr IsaForms kIsaForms[] = {
    {simd::Isa::Baseline, lanes_baseline, &columns_baseline, false},
#if defined(__x86_64__)
    {simd::Isa::Avx2, lanes_avx2, &columns_avx2, true},
    {simd::Isa::Avx512, lanes_avx512, &columns_avx512, true},
#else
    {simd::Isa::Avx2, lanes_baseline, &columns_baseline, false},
    {simd::Isa::Avx512, lanes_baseline, &columns_baseline, false},
#endif
};
static_assert(keyed_in_order<simd::kIsas.size()>(kIsaForms, &IsaForms::isa));

// The set each kernel and each set of column passes is compiled for; each
// entry holds its own set's.
inline constexpr simd::CompiledFor<LaneProgram::Kernel> kKernelSets[] = {
    {lanes_baseline, simd::Isa::Baseline},
#if defined(__x86_64__)
    {lanes_avx2, simd::Isa::Avx2},
    {lanes_avx512, simd::Isa::Avx512},
#endif
};
inline constexpr simd::CompiledFor<const ColumnReader*> kColumnSets[] = {
    {&columns_baseline, simd::Isa::Baseline},
#if defined(__x86_64__)
    {&columns_avx2, simd::Isa::Avx2},
    {&columns_avx512, simd::Isa::Avx512},
#endif
};
static_assert(std::ranges::all_of(kIsaForms, [](const IsaForms& f) {
  return simd::holds_widest(f.isa, f.kernel, kKernelSets) && simd::holds_widest(f.isa, f.columns, kColumnSets);
}));

constexpr const IsaForms& isa_forms(simd::Isa isa) { return kIsaForms[static_cast<std::size_t>(isa)]; }

// Sizes the evaluation fits its work to; any values give the same results
// (tests choose small ones to reach every form with small models).
struct Fitting {
  // The terms of a chunk, which the evaluation runs through every block of
  // a run before the next chunk: within the processor's second-level cache
  // beside a block's values. (Exercised by
  // bench/core/model/evaluate_bench.cpp, BM_EvaluateDenseModel.)
  std::size_t chunk_bytes = std::size_t{768} << 10;
  // When a block as bytes and the terms as doubles take more than this,
  // they are held in fewer bytes (half-bytes and float biases, where the
  // values allow), for a few more instructions per term. (Exercised by
  // bench/core/model/evaluate_bench.cpp, BM_EvaluateSparseQuadratic/20000.)
  std::size_t cache_bytes = std::size_t{256} << 10;
  // Samples that are all 0 or 1 are held as bits where the kernel adds
  // under masks (`IsaForms::masks`) and every variable read is a binary;
  // elsewhere unpacking bits costs more than reading the wider forms, or
  // a column that does not fit them is likely, and bits are tried only when
  // this is set (as tests do, so that every form's bits are compared).
  bool bits_everywhere = false;
};

// What the evaluation knows of its work before it reads a sample.
struct Work {
  std::size_t slots;       // the variables a block holds
  std::size_t samples;
  std::size_t term_bytes;  // the terms, their biases as doubles
  bool all_binary;         // every slot a binary's (or an inverted binary's)
};

// The forms chosen before a sample is read.
struct Choice {
  // The scratch every run tries first.
  Scratch first;
  // Where a run of bits goes when some value is neither 0 nor 1.
  Scratch after_bits;
  // The biases held as floats, each list whose every bias is a float's
  // value (`LaneProgram::compact_biases`).
  bool float_biases;
  // A run's blocks, by scratch: as many as stay within the bytes that
  // scratch may take.
  std::array<std::size_t, kScratchKinds> run_blocks;

  std::size_t blocks(Scratch scratch) const { return run_blocks[static_cast<std::size_t>(scratch)]; }
  // The samples of a run: as many as the longest runs (the half-bytes'
  // and bits'), which a form of shorter runs takes in several parts.
  std::size_t run_length() const { return blocks(Scratch::Nibbles) * kLanes; }
  // The bytes of the narrow scratch blocks, enough for a run of the first
  // form and of each it may fall back to.
  std::size_t scratch_bytes(std::size_t slots) const;
};

// The forms for `work` on a kernel that does (`masks`) or does not add under
// masks.
Choice choose(const Work& work, bool masks, const Fitting& fitting);

// Where a run goes when some value does not fit `scratch`: bits to
// `after_bits`, half-bytes to bytes, bytes to doubles.
Scratch wider(Scratch scratch, const Choice& choice);

// Whether a kernel that masks (`masks`) adds the piece's linear terms and
// rows under masks on these lanes: its slots all 0 or 1 (bits, or
// half-bytes the column pass found all 0 or 1), its sums never -0.0 and its
// biases finite (`Piece::masked`).
constexpr bool adds_under_masks(bool masks, const BlockLanes& lanes, const LaneProgram::Piece& piece) {
  return masks && piece.masked && (lanes.scratch == Scratch::Bits || (lanes.scratch == Scratch::Nibbles && lanes.binary));
}

// The form one kernel call takes.
struct Form {
  Scratch scratch;
  bool masked;        // `adds_under_masks`
  bool float_linear;  // the linear biases held as floats
  bool float_cols;    // the quadratic biases held as floats

  bool operator==(const Form&) const = default;
};

// The form `forms`' kernel takes for `piece` on `lanes`.
Form form_of(const IsaForms& forms, const LaneProgram& program, const BlockLanes& lanes,
             const LaneProgram::Piece& piece);

// "bits, masked, float linear biases, double quadratic biases" and the like.
std::string describe(const Form& form);

}  // namespace ov::evaluation
