// The width-limited cells of the solution tables and the per-kind value
// texts. Widths count Unicode scalar values. A cell may end up wider than
// the width it was given (nothing is ever cut); every width a caller can
// pass renders, however small or large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/solution/sample_value.h"

namespace ov::sol {

// A laid-out cell: its text and that text's width, measured once.
struct Cell {
  std::string text;
  std::size_t width;
};
Cell make_cell(std::string text);

// The least width of a column of each kind in the tables: Binary 1, Spin 2,
// Integer 2, Real 4.
std::size_t min_kind_width(ColumnKind kind);

// The decimal text when it fits `width`, unpadded; otherwise every
// significant digit in exponent form ("1.23456e5"), right-aligned to `width`.
std::string int_cell(std::int64_t value, std::size_t width);
std::string count_cell(std::uint64_t count, std::size_t width);

// A real value in `width` characters: fixed decimals when the integer part
// leaves room for at least one (then surplus zeros trimmed: 1.5 -> "1.5",
// 1.0 -> "1.0"), else exponent form with width - 4 decimals (none below a
// width of 4). Right-aligned.
std::string real_cell(double value, std::size_t width);

// Drops trailing zeros of a text with "." and no "e", keeping one digit
// after the point: "2.500" -> "2.5", "3.000" -> "3.0".
void trim_fraction_zeros(std::string& text);

// Typed cell texts of a stored float, converted as the column kinds convert:
// Binary "1" for any value that clamps to a non-zero byte, else "0"; Spin
// "1" when it clamps to exactly 1, else "-1"; Integer saturated, NaN 0.
std::string_view binary_text(double value);
std::string_view spin_text(double value);
std::int64_t integer_value(double value);

// The cell text of one stored value of a variable of `kind`: a bit or a
// spin as its text, unpadded; an integer or a real as `int_cell` and
// `real_cell` lay it out in `width`.
std::string variable_cell(ColumnKind kind, double value, std::size_t width);

}  // namespace ov::sol
