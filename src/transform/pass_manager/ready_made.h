// The two ready-made pipelines that bring a model into the shape QUBO-style
// solvers accept: "to-binary-minimization" (a minimisation over binary
// variables) and "constrained-to-unconstrained" (the same with every
// constraint moved into the objective as a quadratic penalty).
#pragma once

#include "transform/passes/special/pipeline.h"

namespace ov::pass_manager {

Pipeline to_binary_minimization();
Pipeline constrained_to_unconstrained(double penalty_factor);

}  // namespace ov::pass_manager
