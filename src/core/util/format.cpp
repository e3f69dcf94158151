// Padded strings and the default number text. Both sit under every text form
// of the system (enum texts, bounds, expressions, rendered models), so they
// write straight into the caller's string and allocate nothing of their own.
#include "core/util/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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

// Values with at most 8 fraction digits and |x| * 10^8 < 2^50, found and
// written without the general shortest-digits search. In that range any
// decimal e / 10^k within half an ulp of x makes x * 10^k lie within 1/4 of
// the integer e, so e is the integer nearest to x * 10^k, and at most one
// integer is that close: the first k whose nearest integer reads back to x
// (checked by one correctly rounded division) gives the decimal with the
// fewest fraction digits, which is the shortest and the only one of its
// length. A value that fails the cheap test at 10^8 has no such decimal.
bool write_short_decimal(std::string& out, double value) {
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  double magnitude = std::fabs(value);
  double scaled = magnitude * 1e8;
  if (!(scaled < kLimit)) return false;
  if (std::fabs(scaled - std::nearbyint(scaled)) > scaled * 0x1p-52 + 0x1p-60) return false;
  constexpr double kPowers[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  for (int k = 1; k <= 8; ++k) {
    double p = kPowers[k - 1];
    double m = std::nearbyint(magnitude * p);
    if (m / p != magnitude) continue;
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(m));
    (void)ec;  // m < 2^50
    std::size_t n = static_cast<std::size_t>(end - digits);
    std::size_t frac = static_cast<std::size_t>(k);
    if (std::signbit(value)) out += '-';
    if (n > frac) {
      out.append(digits, n - frac);
      out += '.';
      out.append(digits + (n - frac), frac);
    } else {
      out += "0.";
      out.append(frac - n, '0');
      out.append(digits, n);
    }
    return true;
  }
  return false;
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
  // Whole numbers below 2^53 are spaced at most 1 apart, so their own
  // digits are the shortest that read back: print them as an integer.
  if (std::fabs(value) < 9007199254740992.0 && std::trunc(value) == value) {
    if (std::signbit(value)) out += '-';
    char buf[20];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf,
                                   static_cast<std::uint64_t>(std::fabs(value)));
    (void)ec;  // 20 bytes hold any integer below 2^53
    out.append(buf, end);
    return;
  }
  if (write_short_decimal(out, value)) return;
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
