// Reading MPS text into a flat record of what the file says, by the names it
// uses: the model name and sense, the columns with their types and bounds, the
// objective row's coefficients and constant, the constraint rows with their
// coefficients and right-hand sides, and the quadratic entries. The record
// holds no variables or expressions; `build_model` (reader.h) makes the model.
//
// The parser checks what only the whole file can tell once the last line is
// read, since sections may come in any order: every row named in COLUMNS, RHS
// or QCMATRIX is declared in ROWS, and every column named in BOUNDS is named
// in COLUMNS. The first N row of ROWS is the objective; the coefficients and
// right-hand sides of other N rows (free rows) are not part of the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "error/result.h"

namespace ov::mps {

enum class RowType : std::uint8_t { N, L, G, E };

// A coefficient of a row; `column` indexes `ParsedMps::columns`.
struct Coefficient {
  std::uint32_t column;
  double value;
};

// A QUADOBJ or QCMATRIX entry by column names, diagonal QUADOBJ values
// already halved.
struct QuadEntry {
  std::string first;
  std::string second;
  double value;
};

struct ParsedColumn {
  std::string name;
  bool binary = false;   // a BV bound
  bool integer = false;  // inside an integer marker block, or an LI or UI bound
  // Set when a BOUNDS line names the column, and for every integer column
  // (which then starts at [0, 1]).
  std::optional<Bounds> bounds;
};

struct ParsedRow {
  std::string name;
  RowType type;
  double rhs = 0.0;
  // This row's coefficients: `ParsedMps::coefficients[begin, end)`, by
  // ascending column index, one per column.
  std::size_t begin = 0;
  std::size_t end = 0;
  // Its QCMATRIX entries in file order, summed as listed.
  std::vector<QuadEntry> quadratic;
};

struct ParsedMps {
  std::optional<std::string> name;  // the rest of the NAME line, white space inside kept
  Sense sense = Sense::Min;
  std::string objective_row;
  // The objective row's RHS value: the negated objective constant.
  double objective_offset = 0.0;
  // Every column named in COLUMNS, in ascending byte order of the names.
  std::vector<ParsedColumn> columns;
  // By ascending column index, one per column.
  std::vector<Coefficient> objective_coefficients;
  std::vector<QuadEntry> quadratic_objective;
  // The L, G and E rows in the order of ROWS.
  std::vector<ParsedRow> constraint_rows;
  std::vector<Coefficient> coefficients;
};

// The record of `text`, or the first failure (kind `Translation`).
Result<ParsedMps> parse(std::string_view text);

}  // namespace ov::mps
