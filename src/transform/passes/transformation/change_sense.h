// The change of a model's optimisation sense: the objective is negated, and a
// solution of the turned model gets its objective values negated and its
// sense flipped back.
#pragma once

#include "core/model/model.h"

namespace ov::transform {

// Negates the objective (every coefficient and the offset times -1.0) and
// sets `target` when the model's sense differs from it; true when it did.
bool change_sense(Model& model, Sense target);

// Flips the sign of every objective value and flips the sense; raw energies
// and samples stay.
void change_sense_backwards(Solution& solution);

}  // namespace ov::transform
