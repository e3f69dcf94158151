// The term scanner of LP expressions, and the reading of numbers.
//
// The scanner makes one pass over the UTF-8 text with a switch on the first
// character; identifiers follow ICU's Alphabetic property and numeric general
// categories. A "[" block is scanned by a nested call, so its depth is capped.
// The tokens go to the evaluator (evaluator.cpp); plain linear text is read
// without tokens (linear_reader.cpp).
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/util/format.h"
#include "io/text_util.h"
#include "translate/model/lp/scan.h"

namespace ov::lp {

namespace {

using namespace scan;
using translate::translation_error;

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool ident_start(char32_t c) { return is_ascii_letter(c) || (c >= 0xAA && is_alphabetic(c)); }
bool ident_continue(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || (c >= 0xAA && is_alphabetic(c)) ||
         (c >= 0xB2 && is_numeric(c));
}

// The character at `i` and its length; a malformed byte reads as U+FFFD of length 1.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  std::int32_t j = 0;
  UChar32 c;
  const auto window = static_cast<std::int32_t>(std::min<std::size_t>(s.size() - i, 4));
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data() + i), j, window, c);
  if (c < 0) return {0xFFFD, 1};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(j)};
}

std::string char_text(char32_t c) {
  std::string out;
  char buf[4];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, static_cast<UChar32>(c), error);
  (void)error;  // every scalar value fits in four bytes
  out.assign(buf, static_cast<std::size_t>(n));
  return out;
}

struct TokenPlace {
  Tokens* out;
  void operator()(std::size_t token, std::uint32_t at) const { (*out)[token].name = at; }
};

// One pass over one text (a "[" block's inner text is another pass, one
// level deeper), with one function per kind of token.
class Scanner {
 public:
  Scanner(std::string_view text, Tokens& out, std::size_t depth, NameTable& names)
      : text_(text), out_(out), depth_(depth), names_(names), deferred_(names, TokenPlace{&out}) {}

  Status run() {
    if (depth_ > kMaxNesting) return nesting_error();
    while (i_ < text_.size()) OV_CHECK(next());
    return ok_status();
  }

 private:
  Status next() {
    switch (text_[i_]) {
      case ' ': ++i_; return ok_status();
      case '(': return single(Token::Kind::LParen);
      case ')':
      case ']': return single(Token::Kind::RParen);
      case '*': return single(Token::Kind::Times);
      case '+': return single(Token::Kind::Plus);
      case '-': return single(Token::Kind::Minus);
      case '^': return single(Token::Kind::Caret);
      case '[': return block();
      case '.': return number();
      default: break;
    }
    if (is_ascii_digit(static_cast<unsigned char>(text_[i_]))) return number();
    const auto [c, len] = char_at(text_, i_);
    if (ident_start(c)) return identifier(len);
    return translation_error("Unexpected character: " + char_text(c));
  }

  Status single(Token::Kind kind) {
    out_.push_back({kind});
    ++i_;
    return ok_status();
  }

  std::size_t skip_white_space(std::size_t j) const {
    while (j < text_.size()) {
      const std::size_t w = text::white_space_length(text_, j);
      if (w == 0) break;
      j += w;
    }
    return j;
  }

  // "[" to the next "]" (or the end), halved when "/ 2" follows.
  Status block();
  // Digits and points, with an exponent written against them.
  Status number();
  // A name; `len` is the length of its first character.
  Status identifier(std::size_t len);

  std::string_view text_;
  Tokens& out_;
  std::size_t depth_;
  NameTable& names_;
  DeferredNames<TokenPlace> deferred_;
  std::size_t i_ = 0;
  std::size_t idents_ = 0;
};

Status Scanner::block() {
  const std::size_t n = text_.size();
  const std::size_t close = text_.find(']', i_ + 1);
  const std::string_view inner =
      text_.substr(i_ + 1, close == std::string_view::npos ? std::string_view::npos : close - i_ - 1);
  bool halved = false;
  std::size_t resume = n;
  if (close != std::string_view::npos) {
    resume = close + 1;
    std::size_t j = skip_white_space(close + 1);
    if (j < n && text_[j] == '/') {
      j = skip_white_space(j + 1);
      if (j < n && text_[j] == '2') {
        halved = true;
        resume = j + 1;
      }
    }
  }
  out_.push_back({Token::Kind::LParen});
  if (halved) {
    out_.push_back({Token::Kind::Number, 0, 0.5});
    out_.push_back({Token::Kind::Times});
    out_.push_back({Token::Kind::LParen});
  }
  deferred_.flush();  // the block's names come after these
  OV_CHECK(Scanner(inner, out_, depth_ + 1, names_).run());
  out_.push_back({Token::Kind::RParen});
  if (halved) out_.push_back({Token::Kind::RParen});
  i_ = resume;
  return ok_status();
}

Status Scanner::number() {
  const NumberSpan span = number_span(text_, i_);
  const std::size_t j = span.end;
  if (!span.well_formed) {
    return translation_error("Invalid number: " + std::string(text_.substr(i_, j - i_)));
  }
  const std::optional<double> value = parse_number(text_.substr(i_, j - i_));
  if (!value) return translation_error("Invalid number: " + std::string(text_.substr(i_, j - i_)));
  out_.push_back({Token::Kind::Number, 0, *value});
  i_ = j;
  return ok_status();
}

Status Scanner::identifier(std::size_t len) {
  const std::size_t n = text_.size();
  std::size_t j = i_ + len;
  while (j < n) {
    const auto b = static_cast<unsigned char>(text_[j]);
    if (b < 0x80) {
      // ASCII, by far the most common: no character to decode.
      if (!kAsciiIdentContinue[b]) break;
      ++j;
      continue;
    }
    auto [d, dlen] = char_at(text_, j);
    if (!ident_continue(d)) break;
    j += dlen;
  }
  // Other dialects' names run on through these ("x.1", "x[1]", "x(1)"):
  // read here they would become a product with a number or a group.
  if (j < n && (text_[j] == '.' || text_[j] == '[' || text_[j] == '(')) {
    std::size_t end = j;
    while (end < n && text_[end] != ' ') ++end;
    return translation_error("Unsupported variable name in LP expression: '" + std::string(text_.substr(i_, end - i_)) +
                       "'");
  }
  const std::string_view name = text_.substr(i_, j - i_);
  const std::size_t hint = idents_++;
  if (const auto at = names_.find_guessed(name, hint)) {
    out_.push_back({Token::Kind::Ident, *at});
  } else {
    out_.push_back({Token::Kind::Ident, 0});
    deferred_.add(out_.size() - 1, name, hint);
  }
  i_ = j;
  return ok_status();
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  // Most numbers of a file are small whole numbers: below 10^15 every one is
  // a double exactly, so summing its digits gives what from_chars would.
  if (const std::optional<double> whole = detail::small_whole_number(body)) return negative ? -*whole : *whole;
  double value = 0.0;
  // from_chars reads inf, infinity and nan in any case, and no sign of its own here.
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small to represent: the rounded value, as strtod gives it.
    std::string copy(body);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

Status tokenize_into(std::string_view text, NameTable& names, Tokens& out) {
  // About one token per three characters of an expression ("1 x + "); the
  // list may be shared by many expressions, so it grows geometrically.
  const std::size_t needed = out.size() + text.size() / 3 + 1;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  return Scanner(text, out, 0, names).run();
}

Result<Tokens> tokenize(std::string_view text, NameTable& names) {
  Tokens out;
  OV_CHECK(tokenize_into(text, names, out));
  return out;
}

namespace detail {

bool is_linear(std::span<const Token> tokens) {
  std::size_t variables = 0;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::Kind::Number:
      case Token::Kind::Times: break;
      case Token::Kind::Ident:
        if (++variables > 1) return false;
        break;
      case Token::Kind::Plus:
      case Token::Kind::Minus: variables = 0; break;
      case Token::Kind::Caret:
      case Token::Kind::LParen:
      case Token::Kind::RParen: return false;
    }
  }
  return true;
}

}  // namespace detail

}  // namespace ov::lp
