// Terminal display width of UTF-8 text by the Unicode properties (through
// ICU): wide, fullwidth and emoji-presentation characters take two columns,
// combining marks, format and control characters none, everything else one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov {

std::size_t display_width(std::string_view text);

// Appends spaces to `text` until its display width is at least `width`.
void pad_to_width(std::string& text, std::size_t width);

}  // namespace ov
