// Text operations of the renderers. All of them walk UTF-8 with one decoder
// that reports each character's length, so a cut or a width never depends on
// anything past the text's last byte.
#include "io/text_util.h"

#include <unicode/uchar.h>

namespace ov::text {
namespace {

struct Decoded {
  char32_t c;
  std::size_t len;
};

// One character at `i`. A malformed or truncated sequence decodes as the
// single byte U+FFFD (not white space), length 1.
Decoded decode(std::string_view s, std::size_t i) {
  unsigned char b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t c;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (i + len > s.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len};
}

}  // namespace

std::size_t char_length(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode(s, i).len;
}

std::size_t white_space_length(std::string_view s, std::size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return is_ascii_white_space(s[i]) ? 1 : 0;
  Decoded d = decode(s, i);
  return is_white_space(d.c) ? d.len : 0;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::size_t width(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    i += char_length(text, i);
  }
  return n;
}

std::string_view cut(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    i += char_length(text, i);
  }
  return text.substr(0, i);
}

void pad_right_aligned(std::string& out, std::string_view text, std::size_t text_width,
                       std::size_t width) {
  if (text_width < width) out.append(width - text_width, ' ');
  out += text;
}

void pad_right_aligned(std::string& out, std::string_view text, std::size_t width) {
  pad_right_aligned(out, text, text::width(text), width);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t ws = white_space_length(text, begin);
    if (ws == 0) break;
    begin += ws;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last character starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t ws = white_space_length(text, start);
    if (ws == 0 || start + ws != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ov::text
