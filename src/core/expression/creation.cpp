// Expressions made in bulk: from a dense QUBO matrix, and copies of several
// expressions moved together onto one fresh copy of their environment.
#include "core/expression/expression.h"

namespace ov {
namespace {

// Q[i·n + j], checked against the number of values.
double matrix_at(std::span<const double> values, std::size_t n, std::size_t i, std::size_t j) {
  std::size_t index = 0;
  if (__builtin_mul_overflow(i, n, &index) || __builtin_add_overflow(index, j, &index)) {
    fail_index(values.size(), SIZE_MAX);
  }
  if (index >= values.size()) fail_index(values.size(), index);
  return values[index];
}

// Environment equality. Two handles to one environment are that
// environment, whatever it holds: comparing it with itself would find a NaN
// bound unequal to itself.
bool environments_equal(const SharedEnvironment& a, const SharedEnvironment& b) {
  if (a.same(b)) return true;
  auto left = a.read();
  auto right = b.read();
  return left->eq(*right);
}

}  // namespace

Expression Expression::from_qubo_matrix(std::span<const double> values, std::size_t n,
                                        std::optional<double> offset, SharedEnvironment env) {
  Expression e(std::move(env), offset ? 0.0 + *offset : 0.0);
  Quadratic& q = e.quadratic_part();
  for (std::size_t i = 0; i < n; ++i) {
    auto id = static_cast<VarId>(i);
    e.linear_.add_term(id, matrix_at(values, n, i, i));
    for (std::size_t j = i + 1; j < n; ++j) {
      double d = matrix_at(values, n, i, j) + matrix_at(values, n, j, i);
      if (!is_zero(d)) q.entry(id, static_cast<VarId>(j)) += d;
    }
  }
  return e;
}

Result<std::vector<Expression>> Expression::deep_clone_many(std::span<const Expression> expressions) {
  std::vector<Expression> out;
  if (expressions.empty()) return out;
  const SharedEnvironment& first = expressions.front().env();
  // Copied before any comparison: a failing call has still drawn an id.
  SharedEnvironment fresh = first.deep_clone();
  out.reserve(expressions.size());
  for (const Expression& e : expressions) {
    if (!environments_equal(e.env(), first)) return Error(ErrorKind::DifferentEnvironments);
    Expression copy = e.clone();
    copy.replace_env(fresh);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace ov
