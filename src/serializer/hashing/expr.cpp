// Canonical bytes of expressions for the model hash.
#include "serializer/hashing/expr.h"

#include "serializer/versions/v0/expression.h"

namespace ov::hashing {
namespace expr {

Result<std::string> canonical_bytes(const Expression& e) {
  OV_TRY(const SerExpression m, SerExpression::view(e, ExpressionForm::Canonical));
  return m.encode_to_vec();
}

}  // namespace expr
}  // namespace ov::hashing
