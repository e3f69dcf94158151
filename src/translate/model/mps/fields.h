// The lexical layer of MPS text: lines trimmed of Unicode white space, fields
// split at runs of it, and the number syntax. Every function works on slices
// of the caller's text. Lines of pure ASCII (the common case) never decode a
// character.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ov::mps {

// `text` without Unicode white space (the White_Space property) at either end.
std::string_view trim(std::string_view text);

// The first fields of a line. `count` is the true number of fields, capped at
// `kMaxFields` + 1, so "more than five" stays visible.
struct Fields {
  static constexpr std::size_t kMaxFields = 5;
  std::array<std::string_view, kMaxFields> field{};
  std::size_t count = 0;

  // Field `i`, 0-based; the caller checks `count` first.
  std::string_view operator[](std::size_t i) const { return field[i]; }
};

// The fields of a trimmed line.
Fields split_fields(std::string_view line);

// A decimal floating-point number: optional sign, digits with an optional
// point (at least one digit), an optional exponent (e or E, optional sign,
// digits); or inf, infinity, nan in any case with an optional sign. Nothing
// else, not even surrounding characters. Out-of-range texts give the
// infinity or the zero of their sign.
std::optional<double> parse_number(std::string_view text);

}  // namespace ov::mps
