// Table cells. The real cell asks for as many decimals as the width leaves;
// digits past the exactly representable ones are zeros that the trim removes
// again, so only the digits that can differ are converted and a huge width
// costs no more than its padding.
#include "io/sol/cells.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "io/number_forms.h"
#include "io/text_util.h"

namespace ov::sol {
namespace {

constexpr double kTwo63 = 9223372036854775808.0;

template <class Int>
std::string integer_cell(Int value, std::size_t width) {
  std::string text;
  write_integer(text, value);
  if (text.size() <= width) return text;
  std::string exp;
  write_integer_exponent(exp, value);
  std::string out;
  text::pad_right_aligned(out, exp, exp.size(), width);
  return out;
}

}  // namespace

Cell make_cell(std::string text) {
  std::size_t w = text::width(text);
  return {std::move(text), w};
}

std::size_t min_kind_width(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Binary:
      return 1;
    case ColumnKind::Spin:
    case ColumnKind::Integer:
      return 2;
    case ColumnKind::Real:
      return 4;
  }
  return 4;
}

std::string int_cell(std::int64_t value, std::size_t width) { return integer_cell(value, width); }

std::string count_cell(std::uint64_t count, std::size_t width) { return integer_cell(count, width); }

std::string real_cell(double value, std::size_t width) {
  std::string whole;
  write_fixed(whole, value, 0);
  std::size_t n = whole.size();  // ASCII
  std::string out;
  if (width >= 2 && n <= width - 2) {
    std::size_t decimals = width - n - 1;
    std::size_t exact = std::min(decimals, kMaxExactDecimals);
    std::string fixed;
    write_fixed(fixed, value, exact);
    // The width of the full text, zeros past the exact digits included
    // (NaN and the infinities have no digits).
    std::size_t full = fixed.size() + (std::isfinite(value) ? decimals - exact : 0);
    trim_fraction_zeros(fixed);
    if (full < width) out.append(width - full, ' ');
    out += fixed;
    return out;
  }
  std::string exp;
  write_exponent(exp, value, width >= 4 ? width - 4 : 0);
  text::pad_right_aligned(out, exp, exp.size(), width);
  return out;
}

void trim_fraction_zeros(std::string& text) {
  if (text.find('.') == std::string::npos || text.find('e') != std::string::npos) return;
  while (!text.empty() && text.back() == '0' &&
         !(text.size() >= 2 && text[text.size() - 2] == '.')) {
    text.pop_back();
  }
}

std::string_view binary_text(double value) {
  if (std::isnan(value)) return "0";
  return std::clamp(value, 0.0, 255.0) >= 1.0 ? "1" : "0";
}

std::string_view spin_text(double value) {
  if (std::isnan(value)) return "-1";
  double clamped = std::clamp(value, -128.0, 127.0);
  return std::trunc(clamped) == 1.0 ? "1" : "-1";
}

std::int64_t integer_value(double value) {
  if (std::isnan(value)) return 0;
  if (value >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string variable_cell(ColumnKind kind, double value, std::size_t width) {
  switch (kind) {
    case ColumnKind::Binary:
      return std::string(binary_text(value));
    case ColumnKind::Spin:
      return std::string(spin_text(value));
    case ColumnKind::Integer:
      return int_cell(integer_value(value), width);
    case ColumnKind::Real:
      return real_cell(value, width);
  }
  return {};
}

}  // namespace ov::sol
