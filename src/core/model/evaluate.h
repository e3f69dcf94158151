// The evaluation of a model on every sample of a solution (`Model::evaluate`)
// in a chosen instruction set, so that each form can be run and compared on
// any processor that has it; the model's own entry points take the widest.
#pragma once

#include "core/model/evaluate_lanes.h"
#include "core/model/model.h"

namespace ov::evaluation {

// `owned`, when given, is `solution` itself, whose parts are moved. `isa`
// must be one the processor runs (`lane_isa_supported`).
Result<Solution> evaluate_solution(const Model& model, const Solution& solution, Solution* owned, LaneIsa isa);

}  // namespace ov::evaluation
