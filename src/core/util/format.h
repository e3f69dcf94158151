// Text formatting shared by every text form: the caller's format (fill,
// alignment, width, precision) applied to strings, and the default number text
// of the system (shortest round trip, positional, never an exponent).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

enum class Align : unsigned char { Unset, Left, Center, Right };

struct FormatSpec {
  char32_t fill = U' ';
  Align align = Align::Unset;
  std::optional<std::size_t> width;
  std::optional<std::size_t> precision;
};

// Writes `text` as a padded string: a precision cuts it to that many
// characters, then a width pads it (left-aligned unless asked otherwise);
// a text wider than the width is not cut. Widths count Unicode scalar values.
void write_padded(std::string& out, std::string_view text, const FormatSpec& spec);

// The default number text: shortest digits that read back to the same double,
// positional notation, no fractional part for whole values; "inf", "-inf",
// "NaN" and "-0" for the special values. 1e21 is a 1 and 21 zeros.
void write_number(std::string& out, double value);
std::string number_text(double value);

}  // namespace ov
