// Canonical bytes of expressions for the model hash.
#include "serializer/hashing/expr.h"

#include "serializer/versions/v0/expression.h"

namespace ov::hashing {
namespace expr {

Result<std::string> canonical_bytes(const Expression& e) {
  OV_TRY(std::uint32_t counted, SerExpression::count_variables(e));
  return SerExpression::view(e, counted, ExpressionForm::Canonical).encode_to_vec();
}

}  // namespace expr
}  // namespace ov::hashing
