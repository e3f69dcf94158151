// Padded strings and the default number text. Both sit under every text form
// of the system (enum texts, bounds, expressions, rendered models), so they
// write straight into the caller's string and allocate nothing of their own.
#include "core/util/format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace ov {
namespace {

// A UTF-8 continuation byte; every other byte starts a scalar value. Texts
// reaching here are valid UTF-8, so counting lead bytes counts characters.
constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += !is_continuation(byte);
  return count;
}

// The byte length of the first `limit` characters of `text` (all of it when
// it is shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) {
      if (seen == limit) return i;
      ++seen;
    }
  }
  return text.size();
}

// UTF-8 of one fill character; returns its byte length. A value that is no
// scalar value (a surrogate or beyond U+10FFFF) becomes U+FFFD rather than
// producing invalid UTF-8.
std::size_t encode_utf8(char32_t c, char (&buf)[4]) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (c >> 18));
  buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void append_fill(std::string& out, char32_t fill, std::size_t count) {
  if (count == 0) return;
  if (fill < 0x80) {
    out.append(count, static_cast<char>(fill));
    return;
  }
  char buf[4];
  std::size_t len = encode_utf8(fill, buf);
  for (std::size_t i = 0; i < count; ++i) out.append(buf, len);
}

}  // namespace

void write_padded(std::string& out, std::string_view text, const FormatSpec& spec) {
  if (spec.precision) text = text.substr(0, prefix_bytes(text, *spec.precision));
  if (!spec.width) {
    out.append(text);
    return;
  }
  std::size_t chars = count_chars(text);
  if (chars >= *spec.width) {
    out.append(text);
    return;
  }
  std::size_t pad = *spec.width - chars;
  std::size_t before = 0;
  switch (spec.align) {
    case Align::Unset:
    case Align::Left:
      break;
    case Align::Right:
      before = pad;
      break;
    case Align::Center:
      // The odd character of padding goes to the right.
      before = pad / 2;
      break;
  }
  append_fill(out, spec.fill, before);
  out.append(text);
  append_fill(out, spec.fill, pad - before);
}

void write_number(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  // The shortest round-trip digits come out of to_chars in scientific form
  // ("-d.ddde+xx"); they are then laid out positionally by hand, because the
  // fixed form of to_chars prints exact digits for large values instead of
  // padding the shortest ones with zeros.
  char sci[32];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  (void)ec;  // 32 bytes hold any double in scientific form

  const char* p = sci;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  std::size_t n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  ++p;  // 'e'
  bool exp_negative = *p == '-';
  ++p;  // the exponent's sign is always written
  for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (exp_negative) exponent = -exponent;

  // Characters before the decimal point, counted from the first digit.
  long point = static_cast<long>(exponent) + 1;
  std::size_t length = negative;
  if (point >= static_cast<long>(n)) {
    length += static_cast<std::size_t>(point);
  } else if (point > 0) {
    length += n + 1;
  } else {
    length += 2 + static_cast<std::size_t>(-point) + n;
  }

  std::size_t at = out.size();
  out.resize(at + length);
  char* w = out.data() + at;
  if (negative) *w++ = '-';
  if (point >= static_cast<long>(n)) {
    std::memcpy(w, digits, n);
    std::memset(w + n, '0', static_cast<std::size_t>(point) - n);
  } else if (point > 0) {
    std::size_t whole = static_cast<std::size_t>(point);
    std::memcpy(w, digits, whole);
    w[whole] = '.';
    std::memcpy(w + whole + 1, digits + whole, n - whole);
  } else {
    std::size_t zeros = static_cast<std::size_t>(-point);
    w[0] = '0';
    w[1] = '.';
    std::memset(w + 2, '0', zeros);
    std::memcpy(w + 2 + zeros, digits, n);
  }
}

std::string number_text(double value) {
  std::string out;
  write_number(out, value);
  return out;
}

}  // namespace ov
