// The evaluation of a model on every sample of a solution (`Model::evaluate`)
// in a chosen instruction set, so that each form can be run and compared on
// any processor that has it; the model's own entry points take the one
// `simd::active` settles on.
#pragma once

#include "core/model/evaluate_forms.h"
#include "core/model/model.h"

namespace ov::evaluation {

// `owned`, when given, is `solution` itself, whose parts are moved. `isa`
// must be one the processor runs (`simd::cpu_runs`). `forms_used`, when
// given, receives every form the kernel took (evaluate_forms.h), each once.
Result<Solution> evaluate_solution(const Model& model, const Solution& solution, Solution* owned, simd::Isa isa,
                                   const Fitting& fitting = {}, std::vector<Form>* forms_used = nullptr);

}  // namespace ov::evaluation
