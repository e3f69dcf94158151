// `SerExpression` in layout version 1, read only: layout 0 plus a sparse
// linear part (`linear_indices` with the biases of field 4) selected by
// `is_new`. Without those two fields a payload reads exactly as layout 0.
#pragma once

#include <string_view>

#include "core/expression/expression.h"
#include "error/result.h"

namespace ov {

Result<Expression> decode_expression_v1(std::string_view bytes, SharedEnvironment env);

}  // namespace ov
