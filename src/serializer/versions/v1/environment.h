// `SerEnvironment` in layout version 1, read only: fields 2 to 18 as in
// layout 0, the inverted binaries as partners of flagged binary variables,
// and the next variable id. The next id of the result is raised above every
// stored id when the stored one is lower, so no live id is handed out again.
#pragma once

#include <string_view>

#include "core/environment/environment.h"
#include "error/result.h"

namespace ov {

Result<Environment> decode_environment_v1(std::string_view bytes);

}  // namespace ov
