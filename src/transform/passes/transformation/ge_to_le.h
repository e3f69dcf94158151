// Greater-or-equal constraints rewritten as less-or-equal ones by negating
// both sides: lhs >= rhs becomes -lhs <= -rhs under the same key and name.
#pragma once

#include "core/model/model.h"

namespace ov::transform {

// Rewrites every `>=` constraint in place; true when there was one.
bool ge_to_le(Model& model);

}  // namespace ov::transform
