// The text of a model specification: its six optional properties in one
// record, an absent property "None", a present but empty set nothing at all.
#pragma once

#include <string>

#include "core/types.h"

namespace ov::specs {

// "ModelSpecs(sense=…, vtype=…, constraints=…, max_degree=…,
// max_constraint_degree=…, max_num_variables=…)"; sets list their members in
// ascending code order joined by " | ".
void fmt_model_specs(const ModelSpecs& specs, std::string& out);

}  // namespace ov::specs
