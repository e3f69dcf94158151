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

// Which instruction set turns tiles of a table stored row after row into
// columns. The values are the same for every level; only the speed differs.
enum class TableKernel : std::uint8_t { Scalar, Avx2 };

// The widest level this CPU runs.
TableKernel best_table_kernel();

// Appends column j of `table` to `*targets[j]`, for every j below
// targets.size() (at most table.cols; the targets distinct), row by row.
// The failure reported is the first one column by column, each row by
// row, as pushing the values in that order would meet it; the columns are
// then left partly filled. On success, when every target is a binary or
// spin column, the rows packed over the leading (up to 64) targets in
// table order; otherwise none.
Result<std::optional<PackedRows>> read_table_columns(const FloatTable& table, std::span<SampleColumn* const> targets,
                                                     std::optional<double> tol,
                                                     TableKernel kernel = best_table_kernel());

}  // namespace ov
