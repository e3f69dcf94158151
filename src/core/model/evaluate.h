// The evaluation of a model on every sample of a solution (`Model::evaluate`)
// in a chosen instruction set, so that each form can be run and compared on
// any processor that has it; the model's own entry points take the widest.
#pragma once

#include "core/model/evaluate_lanes.h"
#include "core/model/model.h"

namespace ov::evaluation {

// Sizes the evaluation fits its work to; any values give the same results
// (tests choose small ones to reach every form with small models).
struct Fitting {
  // The terms of a chunk, which the evaluation runs through every block of
  // a run before the next chunk: within the processor's second-level cache
  // beside a block's values.
  std::size_t chunk_bytes = std::size_t{768} << 10;
  // When a block as bytes and the terms as doubles take more than this,
  // they are held in fewer bytes (half-bytes and float biases, where the
  // values allow), for a few more instructions per term.
  std::size_t cache_bytes = std::size_t{256} << 10;
  // Samples that are all 0 or 1 are held as bits where the kernel adds
  // under masks (`lane_isa_masks`) and every variable read is a binary;
  // elsewhere unpacking bits costs more than reading the wider forms, or
  // a column that does not fit them is likely, and bits are tried only when
  // this is set (as tests do, so that every form's bits are compared).
  bool bits_everywhere = false;
};

// `owned`, when given, is `solution` itself, whose parts are moved. `isa`
// must be one the processor runs (`lane_isa_supported`).
Result<Solution> evaluate_solution(const Model& model, const Solution& solution, Solution* owned, LaneIsa isa,
                                   const Fitting& fitting = {});

}  // namespace ov::evaluation
