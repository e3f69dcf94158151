#include "translate/model/mps/fields.h"
#include "io/text_util.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace ov::mps {
namespace {

// Whether a byte continues a field without a closer look: an ASCII
// character that is not white space. White space and the bytes of other
// characters end the fast scan.
constexpr auto kPlainFieldByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x80; ++c) t[c] = !text::is_ascii_white_space(static_cast<char>(c));
  return t;
}();

// The length of the white-space character starting at `i`, or 0 when the
// character there is not white space (an ill-formed sequence never is).
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return text::is_ascii_white_space(static_cast<char>(c)) ? 1 : 0;
  auto j = static_cast<std::int32_t>(i);
  UChar32 cp;
  U8_NEXT(s.data(), j, static_cast<std::int32_t>(s.size()), cp);
  if (cp < 0 || !u_isUWhiteSpace(cp)) return 0;
  return static_cast<std::size_t>(j) - i;
}

// The length of the white-space character ending just before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  const auto c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) return text::is_ascii_white_space(static_cast<char>(c)) ? 1 : 0;
  auto j = static_cast<std::int32_t>(end);
  UChar32 cp;
  U8_PREV(s.data(), 0, j, cp);
  if (cp < 0 || !u_isUWhiteSpace(cp)) return 0;
  return end - static_cast<std::size_t>(j);
}

// Where the run of non-white-space starting at `i` ends.
std::size_t field_end(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (text::is_ascii_white_space(static_cast<char>(c))) return i;
      ++i;
      continue;
    }
    if (space_at(s, i) != 0) return i;
    auto j = static_cast<std::int32_t>(i);
    UChar32 cp;
    U8_NEXT(s.data(), j, static_cast<std::int32_t>(s.size()), cp);
    i = static_cast<std::size_t>(j);
  }
  return i;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower_word) {
  if (a.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one point and at least one digit, then an optional
// exponent with at least one digit.
bool is_decimal_syntax(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t exp_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i == s.size() && i > exp_start;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size()) {
    const auto c = static_cast<unsigned char>(text[b]);
    // ASCII without a call; only a byte above 0x7F is decoded.
    const std::size_t n = c < 0x80 ? (text::is_ascii_white_space(static_cast<char>(c)) ? 1 : 0) : space_at(text, b);
    if (n == 0) break;
    b += n;
  }
  std::size_t e = text.size();
  while (e > b) {
    const auto c = static_cast<unsigned char>(text[e - 1]);
    const std::size_t n = c < 0x80 ? (text::is_ascii_white_space(static_cast<char>(c)) ? 1 : 0) : space_before(text, e);
    if (n == 0) break;
    e -= n;
  }
  return text.substr(b, e - b);
}

Fields split_fields(std::string_view line) {
  Fields out;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      // ASCII, by far the common case: no decoding.
      if (text::is_ascii_white_space(static_cast<char>(c))) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < line.size() && kPlainFieldByte[static_cast<unsigned char>(line[end])]) ++end;
      if (end < line.size() && static_cast<unsigned char>(line[end]) >= 0x80) end = field_end(line, end);
      if (out.count < Fields::kMaxFields) out.field[out.count] = line.substr(i, end - i);
      ++out.count;
      if (out.count > Fields::kMaxFields) return out;
      i = end;
      continue;
    }
    const std::size_t n = space_at(line, i);
    if (n != 0) {
      i += n;
      continue;
    }
    const std::size_t end = field_end(line, i);
    if (out.count < Fields::kMaxFields) out.field[out.count] = line.substr(i, end - i);
    ++out.count;
    if (out.count > Fields::kMaxFields) return out;
    i = end;
  }
  return out;
}

std::optional<double> parse_number(std::string_view text) {
  bool negative = false;
  std::string_view s = text;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double value;
  if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_ascii_case(s, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!is_decimal_syntax(s)) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      // from_chars leaves the value alone here; strtod gives the infinity or
      // the zero the text stands for. The syntax is plain decimal, so the C
      // locale's reading is the only one possible.
      value = std::strtod(std::string(s).c_str(), nullptr);
    } else if (ec != std::errc() || end != s.data() + s.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

}  // namespace ov::mps
