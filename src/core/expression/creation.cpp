// Expressions made in bulk: from a dense QUBO matrix, and copies of several
// expressions moved together onto one fresh copy of their environment.
#include "core/expression/expression.h"
#include "core/expression/term/pair_sums.h"
#include "core/util/large_buffer.h"
#include "core/util/prefault.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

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
// taken as a sign that the next rows are sparse too: their sums are then
// written to a scratch row the cache holds and only the non-zero ones copied
// into the row, instead of every sum written into the row and the zeros
// taken out after, which would write every cell of a sparse matrix to
// memory. The threshold was set when sparse rows appended their non-zero
// sums one by one (2000 x 2000 random matrices of density 0.01, 0.1 and 0.3
// through the QUBO import). No bench holds these sparse matrices;
// bench/python/translate_bench.py qubo (2,000 x 2,000 dense) exercises the
// dense side.
constexpr std::size_t kQuboSparse = 8;

// The dense rows' terms are streamed (term/pair_sums.h) when the call writes
// at least kStreamFrom bytes of terms, too many for the cache to keep, and
// the room they go to is memory used before: the QUBO import of 2000 x 2000
// (bench/python/fresh_bench.py F4, warm calls and first calls on memory the
// process freed before) ran 5-20% faster streamed. Memory the system maps
// during the call is cleared into the cache first, and streamed stores
// there ran 35% slower (the first call of F4's matrix made without freeing
// any: 24.5 ms against 17.9). Whether the room is mapped is asked of the
// page in the middle of a row (the allocator writes its own marks at either
// end of a block, mapping those pages) again every kStreamCheckEvery bytes
// of terms, about a huge page. (kStreamFrom is not tuned: a size past what
// the faster caches hold.)
constexpr std::size_t kStreamFrom = std::size_t{8} << 20;
constexpr std::size_t kStreamCheckEvery = std::size_t{2} << 20;

// A row with fewer than one non-zero sum in kQuboVerySparse is taken as a
// sign that the next rows' sums are zero in long runs: their zeros are then
// dropped four at a time where four come together. In denser rows that test
// is itself unpredictable. With the same matrices, CPU time of one import:
// 6.7, 8.5 and 9.8 ms; 7.4 ms at density 0.01 without the groups, 9.7 ms at
// 0.1 with them for every row (the rows' build before the groups: 7.3, 11.0
// and 15.7 ms).
constexpr std::size_t kQuboVerySparse = 16;

// Takes the terms whose bias is 0.0 or -0.0 out of terms[0, count), the
// rest kept in order; answers how many are left. Branch-free, since which
// terms go is not predictable in a sparse row; with `in_groups`, a group of
// four zeros goes at once.
std::size_t drop_zero_sums(OneVarTerm* terms, std::size_t count, bool in_groups) {
  const auto keep_if_nonzero = [terms](std::size_t& kept, std::size_t c) {
    terms[kept] = terms[c];
    kept += !is_zero(terms[c].bias);
  };
  // Set for any bias but 0.0 and -0.0 (NaN included).
  const auto magnitude = [terms](std::size_t c) { return std::bit_cast<std::uint64_t>(terms[c].bias) << 1; };
  std::size_t kept = 0;
  std::size_t c = 0;
  if (in_groups) {
    for (; c + 4 <= count; c += 4) {
      if ((magnitude(c) | magnitude(c + 1) | magnitude(c + 2) | magnitude(c + 3)) == 0) continue;
      for (std::size_t k = c; k < c + 4; ++k) keep_if_nonzero(kept, k);
    }
  }
  for (; c < count; ++c) keep_if_nonzero(kept, c);
  return kept;
}

// Copies the columns i0 .. i0 + width - 1 of the lower triangle side by
// side into `panel` (column i0 + r from index r * n, its cells below row
// i0), reading one cache line of each row below the panel at a time.
void gather_panel(const double* m, std::size_t n, std::size_t i0, std::size_t width, double* panel) {
  for (std::size_t j = i0 + 1; j < n; ++j) {
    const double* below = m + j * n + i0;
    // The lines lie a row apart, too far for the hardware to see coming:
    // loaded ahead, their misses overlap.
    if (j + kQuboAhead < n) __builtin_prefetch(below + kQuboAhead * n);
    for (std::size_t r = 0; r < width; ++r) panel[r * n + j] = below[r];
  }
}

// The pair sums of the rows of one n x n matrix, row after row, each row
// written the way the rows before it suggest: a dense row where it stays
// (made without zeros first, which would be one more pass over it), a
// sparse one first where the cache holds it. A term holds its sum as an
// entry made at 0.0 and added to would: sums of 0.0 and -0.0 make no term,
// a NaN makes one.
class QuboRowSums {
 public:
  QuboRowSums(std::size_t n, simd::Isa isa)
      : n_(n), isa_(isa), streamable_(n * (n - 1) / 2 >= kStreamFrom / sizeof(OneVarTerm)) {}

  // Row i's terms, from row i of the matrix (`up`) and column i (`low`):
  // (j, up[j] + low[j]) for each j above i whose sum is not zero, in order.
  ColumnTerms of_row(const double* up, const double* low, std::size_t i) {
    const std::size_t count = n_ - 1 - i;
    ColumnTerms row = sparse_ ? sparse_row(up, low, i, count) : dense_row(up, low, i, count);
    const std::size_t kept = row.size();
    sparse_ = (count - kept) * kQuboSparse >= count && count != 0;
    very_sparse_ = kept * kQuboVerySparse < count;
    return row;
  }

 private:
  ColumnTerms sparse_row(const double* up, const double* low, std::size_t i, std::size_t count) {
    scratch_.resize(count);
    std::size_t kept = count;
    if (write_pair_sums(up, low, i + 1, n_, scratch_.data(), isa_, PairStores::Cached)) {
      kept = drop_zero_sums(scratch_.data(), count, very_sparse_);
    }
    return ColumnTerms(scratch_.data(), scratch_.data() + kept);
  }

  ColumnTerms dense_row(const double* up, const double* low, std::size_t i, std::size_t count) {
    ColumnTerms row(count);
    if (streamable_ && written_ >= next_check_ && count != 0) {
      stores_ = page_mapped(row.data() + count / 2) ? PairStores::Streamed : PairStores::Cached;
      next_check_ = written_ + kStreamCheckEvery;
    }
    written_ += count * sizeof(OneVarTerm);
    if (write_pair_sums(up, low, i + 1, n_, row.data(), isa_, stores_)) {
      const std::size_t kept = drop_zero_sums(row.data(), count, very_sparse_);
      row.resize(kept);
      // No row holds more than twice what it needs.
      if (kept * 2 < count) row.shrink_to_fit();
    }
    return row;
  }

  std::size_t n_;
  simd::Isa isa_;
  // Whether the rows' terms come to enough that dense rows on memory used
  // before are streamed.
  bool streamable_;
  // How the last row looked (see kQuboSparse and kQuboVerySparse).
  bool sparse_ = false;
  bool very_sparse_ = false;
  // The sums of a row of a sparse part, before its non-zero ones are copied.
  ColumnTerms scratch_;
  PairStores stores_ = PairStores::Cached;
  // Bytes of dense rows written, and where the room is next looked at.
  std::size_t written_ = 0;
  std::size_t next_check_ = 0;
};

}  // namespace

Expression Expression::from_qubo_matrix(std::span<const double> values, std::size_t n,
                                        std::optional<double> offset, SharedEnvironment env, simd::Isa isa) {
  std::size_t cells = 0;
  if (__builtin_mul_overflow(n, n, &cells)) fail_index(values.size(), SIZE_MAX);
  if (cells > values.size()) fail_index(values.size(), cells - 1);
  Expression e(std::move(env), offset ? 0.0 + *offset : 0.0);
  Quadratic& q = e.quadratic_part();
  const double* m = values.data();
  // Row i's pair (i, j) is Q[i][j] + Q[j][i]: the first from row i itself,
  // read in order, the second from column i, gathered into `panel` with
  // the columns of the rows beside it; each row is then one walk over two
  // runs in order.
  std::vector<double> panel(kQuboPanel * n);
  QuboRowSums sums(n, isa);
  // The rows of a dense matrix, a few MB together, are carved from the
  // allocator's heap; in a new process that is memory the system maps as it
  // is first written, which huge pages make one fault per 2 MiB.
  large_buffer::advise_fresh_room(n * (n - 1) / 2 * sizeof(OneVarTerm));
  e.linear_.reserve(n);
  q.reserve_rows(n);
  // Panels start where row 0's cache lines do, so that when the rows are a
  // whole number of lines long, each row's part of a panel is one line
  // rather than parts of two (which would double what the gather reads).
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(m) / sizeof(double) % kQuboPanel;
  std::size_t next_width = misalignment == 0 ? kQuboPanel : kQuboPanel - misalignment;
  for (std::size_t i0 = 0; i0 < n; i0 += next_width, next_width = kQuboPanel) {
    const std::size_t width = std::min(next_width, n - i0);
    gather_panel(m, n, i0, width, panel.data());
    for (std::size_t r = 0; r < width; ++r) {
      const std::size_t i = i0 + r;
      e.linear_.add_term(static_cast<VarId>(i), m[i * n + i]);
      ColumnTerms row = sums.of_row(m + i * n, panel.data() + r * n, i);
      if (!row.empty()) q.append_sorted_row(static_cast<VarId>(i), std::move(row));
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
