// `PyExpression.evaluate`: the expression's value on every sample of a
// solution, as a new float64 array. The expression's lock, then the
// solution's; the array is made after both are released.
#include "core/solution/expression_on_solution.h"
#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/binding/numpy_array.h"
#include "python/expr/py_expression.h"
#include "python/sol/py_solution.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

PyResult<Ref> expr_evaluate(const SelfRef<PyExpression>& self, Shared<Solution> sol) {
  // NumPy is loaded first: its import runs Python code, never under a lock.
  OV_PY_CHECK(numpy::load());
  Result<std::vector<double>> values = self->read([&](const Expression& e) {
    auto s = sol.read();
    return evaluate_on_solution(e, *s);
  });
  OV_PY_TRY(std::vector<double> v, raise_error(std::move(values)));
  return numpy::new_f64(v);
}

using M = Members<PyExpression>;
const MemberDef kMembers[] = {
    M::method<"evaluate($self, sol)", &expr_evaluate>(
        "The expression's value for every sample of the solution `sol`, as a NumPy float array."),
};

}  // namespace

const MemberBlock kExpressionEvaluationBlock{kMembers, {}};

}  // namespace ov::py
