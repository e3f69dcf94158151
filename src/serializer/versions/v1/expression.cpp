// Reading `SerExpression` in layout version 1.
#include "serializer/versions/v1/expression.h"

#include <algorithm>

#include "serializer/versions/v0/expression.h"

namespace ov {

Result<Expression> decode_expression_v1(std::string_view bytes, SharedEnvironment env) {
  serializer_detail::SerExpressionV1Extra extra;
  OV_TRY(SerExpression m, serializer_detail::read_expression(bytes, &extra));
  Expression e(std::move(env), m.offset);
  if (extra.is_new) {
    const std::size_t n = std::min(extra.linear_indices.size(), m.linear.size());
    std::vector<OneVarTerm> pairs;
    pairs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) pairs.push_back({extra.linear_indices[i], m.linear[i]});
    // Stable: the biases of a repeated id are summed in payload order, and
    // the inserts append instead of shifting the part.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; });
    for (const auto& t : pairs) e.linear().add_term(t.idx, t.bias);
  } else {
    serializer_detail::build_dense_linear(m, e);
  }
  serializer_detail::build_quadratic(m, e);
  OV_CHECK(serializer_detail::build_higher_order(m, e));
  return e;
}

}  // namespace ov
