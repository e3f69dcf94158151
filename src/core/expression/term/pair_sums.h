// The pair sums of one row of a dense QUBO matrix, written as the row's
// terms: for row i, the term of column j is (j, Q[i][j] + Q[j][i]). This is
// the inner loop of the QUBO import, run once per cell of the upper
// triangle; its forms by instruction set, and by the way they store, are
// chosen here, in one table. Every form writes the same terms to the bit:
// each sum takes the row's value first (core/ops/nan_order.h), so that
// where both values are NaN the row's NaN is passed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/expression/term/term_vector.h"
#include "core/simd/isa.h"

namespace ov {

// How the terms are stored. `Cached` stores them as any write does: each
// cache line is read before it is written, and stays in the cache.
// `Streamed` writes whole lines past the cache without reading them first:
// half the memory traffic where the room is memory the cache does not hold
// (memory used before, whose lines have left it), but slower where the
// lines are in the cache (memory the system has just mapped and cleared).
// A form without streaming stores stores the cached way for both.
enum class PairStores : std::uint8_t { Cached, Streamed };

// The name of the form that writes pair sums on `isa` with `stores`:
// "baseline", "avx2" or "avx2 streamed" (AVX-512 has no form of its own and
// runs the AVX2 ones; the baseline form stores the cached way).
std::string_view pair_sums_form(simd::Isa isa, PairStores stores);

// Writes out[k] = (from + k, up[from + k] + low[from + k]) for every
// from + k below n, and answers whether some sum is 0.0 or -0.0. `out` has
// room for n - from terms; `isa` must be one the processor runs. Streamed
// stores are complete (seen by every thread) when the call returns.
bool write_pair_sums(const double* up, const double* low, std::size_t from, std::size_t n, OneVarTerm* out,
                     simd::Isa isa, PairStores stores);

}  // namespace ov
