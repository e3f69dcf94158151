// The evaluation of a model on every sample of a solution (`Model::evaluate`)
// in a chosen instruction set, so that each form can be run and compared on
// any processor that has it; the model's own entry points take the widest.
#pragma once

#include "core/model/evaluate_lanes.h"
#include "core/model/model.h"

namespace ov::evaluation {

// The terms of a chunk, which the evaluation runs through every block of a
// run before the next chunk: within the processor's second-level cache
// beside a block's values.
constexpr std::size_t kChunkBytes = std::size_t{768} << 10;

// `owned`, when given, is `solution` itself, whose parts are moved. `isa`
// must be one the processor runs (`lane_isa_supported`). Any `chunk_bytes`
// gives the same results (tests cut the terms into many chunks with a small
// one).
Result<Solution> evaluate_solution(const Model& model, const Solution& solution, Solution* owned, LaneIsa isa,
                                   std::size_t chunk_bytes = kChunkBytes);

}  // namespace ov::evaluation
