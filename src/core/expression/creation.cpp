// Expressions made in bulk: from a dense QUBO matrix, and copies of several
// expressions moved together onto one fresh copy of their environment.
#include "core/expression/expression.h"

#include <algorithm>

namespace ov {
namespace {

// Environment equality. Two handles to one environment are that
// environment, whatever it holds: comparing it with itself would find a NaN
// bound unequal to itself.
bool environments_equal(const SharedEnvironment& a, const SharedEnvironment& b) {
  if (a.same(b)) return true;
  auto left = a.read();
  auto right = b.read();
  return left->eq(*right);
}

// Rows of a dense QUBO matrix built together: eight doubles make a cache
// line; and how many rows ahead the lower triangle's lines are loaded (both
// set by the QUBO import of bench/python/translate_bench.py).
constexpr std::size_t kQuboBlock = 8;
constexpr std::size_t kQuboAhead = 16;

}  // namespace

Expression Expression::from_qubo_matrix(std::span<const double> values, std::size_t n,
                                        std::optional<double> offset, SharedEnvironment env) {
  std::size_t cells = 0;
  if (__builtin_mul_overflow(n, n, &cells)) fail_index(values.size(), SIZE_MAX);
  if (cells > values.size()) fail_index(values.size(), cells - 1);
  Expression e(std::move(env), offset ? 0.0 + *offset : 0.0);
  Quadratic& q = e.quadratic_part();
  const double* m = values.data();
  // Rows are built kQuboBlock at a time: cell (j, i) of each row i of a
  // block lies beside that of the others, so the lower triangle is read a
  // cache line at a time rather than a line per cell. Each row takes the room of
  // every cell it may hold, and gives back the most of it when it holds less
  // than half: no row grows by doubling, and no column is looked up.
  std::vector<OneVarTerm> rows[kQuboBlock];
  for (std::size_t i0 = 0; i0 < n; i0 += kQuboBlock) {
    const std::size_t block = std::min(kQuboBlock, n - i0);
    for (std::size_t r = 0; r < block; ++r) {
      e.linear_.add_term(static_cast<VarId>(i0 + r), m[(i0 + r) * n + i0 + r]);
      rows[r] = std::vector<OneVarTerm>();
      rows[r].reserve(n - 1 - (i0 + r));
    }
    for (std::size_t j = i0 + 1; j < n; ++j) {
      const double* below = m + j * n + i0;
      // The lines of the lower triangle lie a row apart, too far for the
      // hardware to see coming: loaded ahead, their misses overlap.
      if (j + kQuboAhead < n) __builtin_prefetch(below + kQuboAhead * n);
      for (std::size_t r = 0; r < block && i0 + r < j; ++r) {
        // An entry made at 0.0 and added to holds d itself: -0.0 is skipped.
        const double d = m[(i0 + r) * n + j] + below[r];
        if (!is_zero(d)) rows[r].push_back({static_cast<VarId>(j), d});
      }
    }
    for (std::size_t r = 0; r < block; ++r) {
      if (rows[r].empty()) continue;
      if (rows[r].size() * 2 < rows[r].capacity()) rows[r].shrink_to_fit();
      q.append_sorted_row(static_cast<VarId>(i0 + r), std::move(rows[r]));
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
