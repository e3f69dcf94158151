// Grouping of equal rows across a solution's columns: for each row, the
// first earlier row holding the same values. Rows are equal when every
// column holds the same float, where every NaN equals every NaN and -0.0
// differs from 0.0 (the equality of the floats' shortest texts). The result
// is exact whatever the hash does: hashes only propose a group, and every row
// is compared with its group's first row value by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/simd/isa.h"

namespace ov {

struct RowGroups {
  // Per row: the ordinal of its group; groups are numbered by first row.
  std::vector<std::uint32_t> group;
  // Per group: its first row, ascending.
  std::vector<std::size_t> first;
  bool is_first(std::size_t row) const { return first[group[row]] == row; }
};

// The name of the form whose hashing, packing and checking loops run on
// `isa`: "baseline", "avx2" or "avx512". The result is the same for every
// form; only the speed differs.
std::string_view row_groups_form(simd::Isa isa);

// Groups the first n rows of `columns` (each holding at least n floats;
// n below 2^32). `hash_mask` is applied to every row hash: all ones in
// normal use; tests pass 0 to make every row collide and drive the exact
// fallback. Rows whose values are all +0.0 or 1.0 are keyed exactly by their
// bits when there are at most 64 columns, and are never hashed. `isa` must
// be one the processor runs.
RowGroups group_equal_rows(std::span<const double* const> columns, std::size_t n,
                           std::uint64_t hash_mask = ~std::uint64_t{0}, simd::Isa isa = simd::active());

// Rows of binary and spin columns packed one bit per column, set where the
// value is 1.0 (the other value of either kind being 0.0 or -1.0), over the
// first `width` columns (at most 64) of some fixed order. Equal rows have
// equal keys; when the keys cover every column, equal keys are equal rows.
struct PackedRows {
  std::vector<std::uint64_t> keys;  // one per row
  std::size_t width = 0;
  bool complete = false;  // every column is packed
};

// Whether the keys differ pairwise, in which case so do the rows.
bool packed_rows_distinct(const PackedRows& rows);

// The grouping `group_equal_rows` gives the packed columns; the keys must be
// complete.
RowGroups group_packed_rows(const PackedRows& rows);

// How many leading columns `rows_told_apart_early` reads (exercised by
// bench/core/solution/aggregate_bench.cpp, BM_AggregateWideDistinct).
inline constexpr std::size_t kEarlyColumns = 64;

// Whether the first n rows of `leading` (the first columns of a table wider
// than kEarlyColumns, at most that many) already differ pairwise by their
// hashes, in which case no two rows of the whole table can be equal and the
// grouping would give every row a group of its own. False says nothing.
// Lets a caller skip gathering columns it would never need read.
bool rows_told_apart_early(std::span<const double* const> leading, std::size_t n,
                           std::uint64_t hash_mask = ~std::uint64_t{0}, simd::Isa isa = simd::active());

}  // namespace ov
