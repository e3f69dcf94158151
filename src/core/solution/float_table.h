// A two-dimensional table of floats held elsewhere (an array's memory, any
// strides), read into sample columns: table column j feeds the j-th target
// column, every value converted as `SampleColumn::push_tolerant` converts it.
// The table is read a tile at a time, so that a table stored row after row
// is turned into columns within the cache instead of being read one column
// at a time across all its rows. On the way, the rows of a table of binary
// and spin columns are packed into words, which lets the aggregation that
// usually follows skip reading the columns again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/simd/isa.h"
#include "core/solution/row_groups.h"
#include "core/solution/sample_column.h"
#include "error/result.h"

namespace ov {

// Element (i, j) lies at data + i * row_stride + j * column_stride; the
// caller keeps every such element readable for i < rows, j < cols.
struct FloatTable {
  const char* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t column_stride = 0;

  double at(std::size_t i, std::size_t j) const {
    double v;
    std::memcpy(&v, data + static_cast<std::ptrdiff_t>(i) * row_stride + static_cast<std::ptrdiff_t>(j) * column_stride,
                sizeof v);
    return v;
  }
};

// The name of the form that turns tiles of a table stored row after row
// into columns on `isa`: "baseline" or "avx2" (AVX-512 has no form of its
// own and runs the AVX2 one). The values are the same for every form; only
// the speed differs. A table whose rows are not contiguous is read by the
// baseline form on every set.
std::string_view table_form(simd::Isa isa);

// Appends column j of `table` to `*targets[j]`, for every j below
// targets.size() (at most table.cols; the targets distinct), row by row.
// A refused value fails the read with the error pushing it gives, the one
// pushing column by column would meet first: every refusal of a read gets
// the same error, which the tolerance decides. The columns are then left
// partly filled. Each value is taken as read: a table that another thread
// changes meanwhile gives values it held at some moment, or that error.
// On success, when every target is a binary or spin column, the rows
// packed over the leading (up to 64) targets in table order; otherwise
// none. `isa` must be one the processor runs.
Result<std::optional<PackedRows>> read_table_columns(const FloatTable& table, std::span<SampleColumn* const> targets,
                                                     std::optional<double> tol, simd::Isa isa = simd::active());

}  // namespace ov
