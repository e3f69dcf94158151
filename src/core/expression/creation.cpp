// Expressions made in bulk: from a dense QUBO matrix, and copies of several
// expressions moved together onto one fresh copy of their environment.
#include "core/expression/expression.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>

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

// The lower triangle is read in panels of this many columns, one cache line
// of each row below the panel (the width of a line); and how many rows ahead
// the panel's lines are loaded (set by the QUBO import of
// bench/python/translate_bench.py).
constexpr std::size_t kQuboPanel = 8;
constexpr std::size_t kQuboAhead = 32;

// A row whose cells summed to 0 this often (one in kQuboSparse or more) is
// taken as a sign that the next rows are sparse too: they are then built by
// appending only their non-zero sums instead of every sum at once and the
// zeros taken out after, which would write every cell of a sparse matrix.
// Checked with 2000 x 2000 random matrices of density 0.01, 0.1 and 0.3
// through the QUBO import: 7.0, 13.4 and 23.0 ms, against 7.2, 13.5 and
// 24.2 ms when every row appended its non-zero sums alone. No bench holds
// these sparse matrices; bench/python/translate_bench.py qubo (2,000 x 2,000
// dense) exercises the dense side.
constexpr std::size_t kQuboSparse = 8;

// The pair sums of one QUBO row as terms, made as they are read: the item
// for column j is (j, up[j] + low[j]). Random access lets a vector take the
// whole row with one allocation and one plain loop, with no capacity check
// per item; an item is a value made on the fly, not a reference. Each item
// made also notes in `*zero` whether its sum is 0, so that a row without
// such sums needs no second look.
class PairSums {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = OneVarTerm;
  using difference_type = std::ptrdiff_t;
  using pointer = const OneVarTerm*;
  using reference = OneVarTerm;

  PairSums(const double* up, const double* low, std::size_t j, bool* zero)
      : up_(up), low_(low), j_(j), zero_(zero) {}
  OneVarTerm operator*() const {
    const double d = up_[j_] + low_[j_];
    *zero_ |= is_zero(d);
    return {static_cast<VarId>(j_), d};
  }
  OneVarTerm operator[](difference_type k) const { return *(*this + k); }
  PairSums& operator++() { ++j_; return *this; }
  PairSums operator++(int) { PairSums old = *this; ++j_; return old; }
  PairSums& operator--() { --j_; return *this; }
  PairSums operator--(int) { PairSums old = *this; --j_; return old; }
  PairSums& operator+=(difference_type k) { j_ += static_cast<std::size_t>(k); return *this; }
  PairSums& operator-=(difference_type k) { j_ -= static_cast<std::size_t>(k); return *this; }
  PairSums operator+(difference_type k) const { PairSums p = *this; return p += k; }
  PairSums operator-(difference_type k) const { PairSums p = *this; return p -= k; }
  difference_type operator-(const PairSums& o) const { return static_cast<difference_type>(j_ - o.j_); }
  friend bool operator==(const PairSums& a, const PairSums& b) { return a.j_ == b.j_; }
  // (The ordering an iterator of its category has, whether or not the
  // vector's range constructor asks for it.)
  [[maybe_unused]] friend auto operator<=>(const PairSums& a, const PairSums& b) { return a.j_ <=> b.j_; }

 private:
  const double* up_;
  const double* low_;
  std::size_t j_;
  bool* zero_;
};

// A lambda rather than a function, so that `remove_if` inlines it.
constexpr auto zero_term = [](const OneVarTerm& t) { return is_zero(t.bias); };

}  // namespace

Expression Expression::from_qubo_matrix(std::span<const double> values, std::size_t n,
                                        std::optional<double> offset, SharedEnvironment env) {
  std::size_t cells = 0;
  if (__builtin_mul_overflow(n, n, &cells)) fail_index(values.size(), SIZE_MAX);
  if (cells > values.size()) fail_index(values.size(), cells - 1);
  Expression e(std::move(env), offset ? 0.0 + *offset : 0.0);
  Quadratic& q = e.quadratic_part();
  const double* m = values.data();
  // Row i's pair (i, j) is Q[i][j] + Q[j][i]: the first from row i itself,
  // read in order, the second from column i. The columns of kQuboPanel rows
  // are first copied side by side into `panel` (column i0 + r from index
  // r * n), reading the lower triangle a cache line at a time; each row is
  // then one walk over two runs in order.
  std::vector<double> panel(kQuboPanel * n);
  bool sparse = false;
  // Panels start where row 0's cache lines do, so that when the rows are a
  // whole number of lines long, each row's part of a panel is one line
  // rather than parts of two (which would double what the gather reads).
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(m) / sizeof(double) % kQuboPanel;
  std::size_t next_width = misalignment == 0 ? kQuboPanel : kQuboPanel - misalignment;
  for (std::size_t i0 = 0; i0 < n; i0 += next_width, next_width = kQuboPanel) {
    const std::size_t width = std::min(next_width, n - i0);
    for (std::size_t j = i0 + 1; j < n; ++j) {
      const double* below = m + j * n + i0;
      // The lines lie a row apart, too far for the hardware to see coming:
      // loaded ahead, their misses overlap.
      if (j + kQuboAhead < n) __builtin_prefetch(below + kQuboAhead * n);
      for (std::size_t r = 0; r < width; ++r) panel[r * n + j] = below[r];
    }
    for (std::size_t r = 0; r < width; ++r) {
      const std::size_t i = i0 + r;
      e.linear_.add_term(static_cast<VarId>(i), m[i * n + i]);
      const double* up = m + i * n;
      const double* low = panel.data() + r * n;
      const std::size_t count = n - 1 - i;
      // An entry made at 0.0 and added to holds the sum itself: sums of 0.0
      // and -0.0 make no term, a NaN makes one.
      std::vector<OneVarTerm> row;
      if (sparse) {
        row.reserve(count);
        for (std::size_t j = i + 1; j < n; ++j) {
          const double d = up[j] + low[j];
          if (!is_zero(d)) row.push_back({static_cast<VarId>(j), d});
        }
      } else {
        bool zero = false;
        row.assign(PairSums(up, low, i + 1, &zero), PairSums(up, low, n, &zero));
        if (zero) row.erase(std::remove_if(row.begin(), row.end(), zero_term), row.end());
      }
      sparse = (count - row.size()) * kQuboSparse >= count && count != 0;
      if (row.empty()) continue;
      // No row holds more than twice what it needs.
      if (row.size() * 2 < row.capacity()) row.shrink_to_fit();
      q.append_sorted_row(static_cast<VarId>(i), std::move(row));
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
