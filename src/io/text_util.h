// Small text operations shared by the renderers: widths in Unicode scalar
// values, cuts that never split a character, right-aligned padding, and the
// trim of Unicode White_Space. Texts are
// UTF-8; a byte that starts no valid sequence counts as one character of its
// own, so malformed input is measured and cut without reading past its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::text {

// The Unicode White_Space property (the set a regular expression's \s
// matches in Unicode mode).
bool is_white_space(char32_t c);
// The same for one ASCII byte: space, tab, line feed, vertical tab, form
// feed, carriage return. Readers test this first and decode only the rest.
constexpr bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the character starting at `i` (1 for a malformed byte).
std::size_t char_length(std::string_view text, std::size_t i);
// The byte length of the white-space character starting at `i`, or 0.
std::size_t white_space_length(std::string_view text, std::size_t i);

// The number of Unicode scalar values in `text`.
std::size_t width(std::string_view text);

// The first `count` characters of `text` (all of it when shorter).
std::string_view cut(std::string_view text, std::size_t count);

// Appends `text` right-aligned to `width`: spaces in front of a narrower
// text; a text as wide or wider is appended unchanged.
void pad_right_aligned(std::string& out, std::string_view text, std::size_t width);
// The same, when the caller already knows the text's width.
void pad_right_aligned(std::string& out, std::string_view text, std::size_t text_width,
                       std::size_t width);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace ov::text
