// The term scanner and the term evaluator of LP expressions.
//
// The scanner makes one pass over the UTF-8 text with a switch on the first
// character; identifiers follow ICU's Alphabetic property and numeric general
// categories. A "[" block is scanned by a nested call, so its depth is capped.
//
// The evaluator keeps the running product small (a coefficient and up to two
// variables) and falls back to the core's expression products only for longer
// products and groups. Finished terms are buffered and sorted once at the
// end, so a long expression costs O(n log n) however its ids are ordered;
// equal ids are summed in their order of arrival, as repeated additions would,
// and a sum that comes to 0 is not stored.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/util/format.h"
#include "core/util/prefault.h"
#include "io/text_util.h"
#include "translate/model/lp/lp.h"
#include "translate/model/text_reader.h"

namespace ov::lp {

namespace {

using translate::translation_error;

Error nesting_error() {
  return translation_error("LP expression nested deeper than " + std::to_string(kMaxNesting) +
                     " levels of parentheses or brackets");
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Every byte value has an entry (false from 0x80 on), so that a loop over
// plain names needs no test for the end of ASCII.
constexpr auto kAsciiIdentContinue = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}();

// The end of the run of plain name bytes (ASCII letters, digits, '_') that
// starts at `i`: sixteen bytes at a time while that many remain.
std::size_t plain_name_end(const char* s, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Signed compares: bytes from 0x80 on are negative and fall in no range.
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), under)));
    if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask));
    i += 16;
  }
#endif
  while (i < n && kAsciiIdentContinue[static_cast<unsigned char>(s[i])]) ++i;
  return i;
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

// Where the number starting at `i` ends, as the scanner reads one: digits
// and points, then an exponent written against them. Not well formed with
// more than one point or no digit; then it ends before any exponent.
struct NumberSpan {
  std::size_t end;
  bool well_formed;
};
NumberSpan number_span(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  std::size_t j = i;
  std::size_t points = 0;
  std::size_t digits = 0;
  for (; j < n && (is_ascii_digit(static_cast<unsigned char>(s[j])) || s[j] == '.'); ++j) {
    if (s[j] == '.') {
      ++points;
    } else {
      ++digits;
    }
  }
  if (points > 1 || digits == 0) return {j, false};
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < n && is_ascii_digit(static_cast<unsigned char>(s[k]))) {
      while (k < n && is_ascii_digit(static_cast<unsigned char>(s[k]))) ++k;
      j = k;
    }
  }
  return {j, true};
}

// Identifiers whose names miss the table's guesses wait here for a few more
// of them, their index slots loading meanwhile, so that the cache misses of a
// run of new names overlap. They are interned oldest first: indices keep the
// order of first sight. Whatever waits is interned when the reading ends, on
// every path, so the table holds the same names as with plain interning.
// `Place` puts a name's index where the reader wants it: `place(slot, index)`
// with the slot the name was added with (a token, or a buffered term).
template <class Place>
class DeferredNames {
 public:
  DeferredNames(NameTable& names, Place place) : names_(names), place_(place) {}
  DeferredNames(const DeferredNames&) = delete;
  DeferredNames& operator=(const DeferredNames&) = delete;
  ~DeferredNames() { flush(); }

  void add(std::size_t slot, std::string_view name, std::size_t hint) {
    if (count_ == kDepth) resolve_oldest();
    const std::uint64_t h = names_.hash_of(name);
    names_.prefetch(h);
    ring_[(head_ + count_) % kDepth] = {slot, name.data(), name.size(), hint, h};
    ++count_;
  }
  void flush() {
    while (count_ > 0) resolve_oldest();
  }
  // When the last name interned was one the table knew, the names waiting
  // are most likely known ones too (a row over columns named before, whose
  // first name missed the guesses): interned now, so that the table's guess
  // of the next name in order of first sight can hold again, rather than
  // every later name missing it and being hashed in its turn. Whether any
  // waited.
  bool settle_known_run() {
    if (count_ == 0 || !last_known_) return false;
    flush();
    return true;
  }
  // The slot given up: the newest name, if it waits for that slot, is still
  // interned in its turn but placed nowhere.
  void forget(std::size_t slot) {
    if (count_ == 0) return;
    Waiting& newest = ring_[(head_ + count_ - 1) % kDepth];
    if (newest.slot == slot) newest.slot = kNowhere;
  }

 private:
  // Plain fields without initialisers: a queue is made for every expression
  // read, and only the entries queued are ever read.
  struct Waiting {
    std::size_t slot;
    const char* data;
    std::size_t size;
    std::size_t hint;
    std::uint64_t hash;
  };
  static constexpr std::size_t kDepth = 16;
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

  void resolve_oldest() {
    const Waiting& w = ring_[head_];
    const std::size_t known = names_.size();
    const std::uint32_t at = names_.intern_hashed(std::string_view(w.data, w.size), w.hint, w.hash);
    last_known_ = at < known;
    if (w.slot != kNowhere) place_(w.slot, at);
    head_ = (head_ + 1) % kDepth;
    --count_;
  }

  NameTable& names_;
  Place place_;
  Waiting ring_[kDepth];
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool last_known_ = false;
};

// A token's name index.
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

using detail::VarRef;
using Buffers = detail::TermBuffers;

// A stable sort; the few terms of a row or a short product are sorted in
// place, without the buffer std::stable_sort allocates on every call.
template <class Terms, class Less>
void stable_sort_small(Terms& v, const Less& less) {
  constexpr std::size_t kSmall = 32;
  if (v.size() > kSmall) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  for (std::size_t i = 1; i < v.size(); ++i) {
    auto moving = v[i];
    std::size_t j = i;
    for (; j > 0 && less(moving, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = moving;
  }
}

// The entries of `sum`'s higher-order part (present) whose biases
// cancelled, taken out; a part left without entries is taken out too.
[[gnu::noinline]] void drop_zero_higher_order(Expression& sum) {
  OptionalBox<HigherOrder>& part = sum.higher_order();
  const HigherOrder::Map& entries = part->entries();
  const auto zero = [](const auto& e) { return is_zero(e.value); };
  if (std::none_of(entries.begin(), entries.end(), zero)) {
    if (entries.empty()) part.reset();
    return;
  }
  HigherOrder kept = HigherOrder::with_capacity(entries.size());
  for (const auto& e : entries) {
    if (!zero(e)) kept.entries().push_unchecked(e.key, e.value);
  }
  if (kept.empty()) {
    part.reset();
  } else {
    part = std::move(kept);
  }
}

// The buffered terms of `buf` sorted by id, equal ids summed in their order of
// arrival, into `sum`, in place. A sum that comes to 0.0 is not stored: an
// expression has one model whether its terms are read as plain text or as a
// group, whose product with its factors leaves out what cancelled.
void finish_into(Expression& sum, Buffers& buf) {
  if (sum.higher_order()) drop_zero_higher_order(sum);
  if (buf.linear.size() == 2 && buf.quadratic.empty()) {
    // The usual row of two terms, as the general way below leaves it.
    OneVarTerm a = buf.linear[0];
    OneVarTerm b = buf.linear[1];
    Linear& lin = sum.linear();
    if (a.idx == b.idx) {
      if (const double total = a.bias + b.bias; !is_zero(total)) lin.append_sorted(a.idx, total);
      return;
    }
    if (b.idx < a.idx) std::swap(a, b);
    lin.append_sorted(a.idx, a.bias);
    lin.append_sorted(b.idx, b.bias);
    return;
  }
  // Terms usually arrive in id order already; sorting them then changes nothing.
  const auto by_id = [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; };
  if (!std::is_sorted(buf.linear.begin(), buf.linear.end(), by_id)) {
    stable_sort_small(buf.linear, by_id);
  }
  Linear& lin = sum.linear();
  // A long row of distinct ids (an objective, a row over every column) is
  // handed over whole rather than copied: the copy would page in as much
  // again. The buffer then starts afresh, sized by the next text it reads.
  constexpr std::size_t kHandOver = 1024;
  if (buf.linear.size() >= kHandOver && lin.empty() &&
      std::adjacent_find(buf.linear.begin(), buf.linear.end(),
                         [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx == b.idx; }) == buf.linear.end()) {
    lin.adopt_sorted(buf.linear);
  } else {
    lin.reserve(buf.linear.size());
    for (std::size_t i = 0; i < buf.linear.size();) {
      double total = buf.linear[i].bias;
      std::size_t j = i + 1;
      for (; j < buf.linear.size() && buf.linear[j].idx == buf.linear[i].idx; ++j) total += buf.linear[j].bias;
      if (!is_zero(total)) lin.append_sorted(buf.linear[i].idx, total);
      i = j;
    }
  }
  if (!buf.quadratic.empty()) {
    const auto by_pair = [](const auto& a, const auto& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; };
    if (!std::is_sorted(buf.quadratic.begin(), buf.quadratic.end(), by_pair)) {
      stable_sort_small(buf.quadratic, by_pair);
    }
    std::vector<OneVarTerm>& cols = buf.row;
    for (std::size_t i = 0; i < buf.quadratic.size();) {
      cols.clear();
      const VarId lo = buf.quadratic[i].lo;
      std::size_t j = i;
      while (j < buf.quadratic.size() && buf.quadratic[j].lo == lo) {
        const VarId hi = buf.quadratic[j].hi;
        double total = buf.quadratic[j].bias;
        for (++j; j < buf.quadratic.size() && buf.quadratic[j].lo == lo && buf.quadratic[j].hi == hi; ++j) {
          total += buf.quadratic[j].bias;
        }
        if (!is_zero(total)) cols.push_back({hi, total});
      }
      if (!cols.empty()) sum.quadratic_part().add_sorted_row_terms(lo, cols);
      i = j;
    }
  }
}

Expression finish(Expression sum, Buffers& buf) {
  finish_into(sum, buf);
  return sum;
}

class Evaluator {
 public:
  // `refs[name]` is the variable of the identifier interned as `name`.
  Evaluator(std::span<const Token> tokens, const SharedEnvironment& env, const std::vector<VarRef>& refs,
            Buffers& top)
      : tokens_(tokens), env_(env), refs_(refs), top_(top) {}

  Result<Expression> run() {
    OV_CHECK(match_groups());
    return evaluate(0, tokens_.size(), 0);
  }

 private:
  // The running product: coefficient times up to two variables, or a full
  // expression once it outgrows that. Numbers that multiply a full product
  // wait in `factors` until something else comes, so that a run of them
  // walks its terms once (see `apply_factors`).
  struct Product {
    double coef = 1.0;
    VarId ids[2] = {0, 0};
    std::size_t count = 0;
    std::optional<Expression> full;
    std::vector<double> factors;
    bool touched = false;
    // The empty product of the given sign; the room of `factors` stays.
    void restart(double sign) {
      coef = sign;
      count = 0;
      full.reset();
      factors.clear();
      touched = false;
    }
  };

  // `top_.closes[i]`, for each opening token i, the index of its closing one.
  Status match_groups();
  // Multiplying out costs `terms` of the budget that every expression of one
  // reading shares; a text that would take more is refused.
  Status charge(std::size_t terms) const;
  // What multiplying by `e` costs per term of the other factor.
  static std::size_t weight(const Expression& e);
  Result<Expression> evaluate(std::size_t begin, std::size_t end, std::size_t depth);
  Expression to_full(const Product& p) const;
  // The full product multiplied by its waiting numbers, in their order.
  Status apply_factors(Product& p) const { return p.factors.empty() ? ok_status() : multiply_by_factors(p); }
  Status multiply_by_factors(Product& p) const;
  Status mul_var(Product& p, const VarRef& v) const;
  Status add_to(Product& p, Expression& sum, Buffers& buf) const;

  std::span<const Token> tokens_;
  const SharedEnvironment& env_;
  const std::vector<VarRef>& refs_;
  Buffers& top_;  // the outermost level's; groups take buffers of their own
  std::size_t first_ = 0;  // index in `tokens_` of `top_.closes[0]`
};

Status Evaluator::match_groups() {
  std::vector<std::uint32_t>& closes = top_.closes;
  closes.clear();
  const auto open = std::find_if(tokens_.begin(), tokens_.end(),
                                 [](const Token& t) { return t.kind == Token::Kind::LParen; });
  if (open == tokens_.end()) return ok_status();
  first_ = static_cast<std::size_t>(open - tokens_.begin());
  const auto n = static_cast<std::uint32_t>(tokens_.size());
  closes.assign(n - first_, n);
  std::vector<std::uint32_t>& stack = top_.open_groups;
  stack.clear();
  for (std::uint32_t i = static_cast<std::uint32_t>(first_); i < n; ++i) {
    if (tokens_[i].kind == Token::Kind::LParen) {
      if (stack.size() == kMaxNesting) return nesting_error();
      stack.push_back(i);
    } else if (tokens_[i].kind == Token::Kind::RParen && !stack.empty()) {
      closes[stack.back() - first_] = i;
      stack.pop_back();
    }
  }
  return ok_status();
}

Status Evaluator::charge(std::size_t terms) const {
  if (terms <= top_.budget) {
    top_.budget -= terms;
    return ok_status();
  }
  top_.budget = 0;
  return translation_error("LP expression too large to multiply out: its products exceed " +
                     std::to_string(kExpansionCap) + " terms, or " + std::to_string(kExpansionPerToken) +
                     " per token of the text");
}

std::size_t Evaluator::weight(const Expression& e) {
  // A term weighs as many variables as it has: the key of a product is built
  // from both factors' variables, so the work of a product grows with the
  // degree as well as with the number of terms.
  std::size_t n = 1 + e.linear().size();
  if (e.quadratic()) {
    for (const TwoVarTerm& row : e.quadratic()->adj()) n += 2 * row.neighborhood.terms.size();
  }
  if (e.higher_order() && e.higher_order()->size() != 0) {
    n += e.higher_order()->size() * e.higher_order()->max_degree();
  }
  return n;
}

Expression Evaluator::to_full(const Product& p) const {
  Expression e(env_);
  switch (p.count) {
    case 0: e.add_assign_scalar(p.coef); break;
    case 1: e.linear().add_term(p.ids[0], p.coef); break;
    default: e.quadratic_part().add_term(p.ids[0], p.ids[1], p.coef); break;
  }
  return e;
}

Status Evaluator::mul_var(Product& p, const VarRef& v) const {
  if (!p.full && p.count == 1 && p.ids[0] == v.id) {
    // The type rules of a square: binary x*x = x, spin s*s = 1.
    if (v.vtype == Vtype::Binary || v.vtype == Vtype::InvertedBinary) return ok_status();
    if (v.vtype == Vtype::Spin) {
      p.count = 0;
      return ok_status();
    }
  }
  if (!p.full && p.count < 2) {
    p.ids[p.count++] = v.id;
    return ok_status();
  }
  if (!p.full) p.full = to_full(p);
  OV_CHECK(apply_factors(p));
  OV_CHECK(charge(weight(*p.full)));
  return p.full->mul_assign_var(Variable(env_, v.id));
}

Status Evaluator::multiply_by_factors(Product& p) const {
  const std::vector<double>& factors = p.factors;
  Expression& e = *p.full;
  if (factors.size() == 1) {
    OV_CHECK(charge(weight(e)));
    e.mul_assign_scalar(factors[0]);
    p.factors.clear();
    return ok_status();
  }
  // Each bias is multiplied by every factor in turn, as the scalar products
  // one by one would; a bias of 1 or -1 takes the same steps as the factors'
  // own product from 1 or -1, so it is given that product at once. A sum's
  // terms mostly have such biases: a run of numbers after a group then costs
  // the sum's length once, not once per number.
  double from_one = 1.0;
  double from_minus_one = -1.0;
  for (double f : factors) {
    from_one *= f;
    from_minus_one *= f;
  }
  const auto unit = [](double b) { return b == 1.0 || b == -1.0; };
  const auto scaled = [&](double b) {
    if (b == 1.0) return from_one;
    if (b == -1.0) return from_minus_one;
    for (double f : factors) b *= f;
    return b;
  };
  std::size_t others = 1;  // the offset
  for (const OneVarTerm& t : e.linear().biases()) others += unit(t.bias) ? 0 : 1;
  if (e.quadratic()) e.quadratic()->for_each([&](VarId, VarId, double b) { others += unit(b) ? 0 : 1; });
  if (e.higher_order()) {
    for (const auto& h : e.higher_order()->entries()) others += unit(h.value) ? 0 : 1;
  }
  OV_CHECK(charge(weight(e)));
  OV_CHECK(charge(others * (factors.size() - 1)));
  e.set_offset(scaled(e.offset()));
  for (OneVarTerm& t : e.linear().entries_to_rewrite()) t.bias = scaled(t.bias);
  if (e.quadratic()) {
    // Rewritten row by row as handed over, and handed back in their order.
    for (TwoVarTerm& row : e.quadratic()->release_rows()) {
      for (OneVarTerm& t : row.neighborhood.terms) t.bias = scaled(t.bias);
      e.quadratic()->append_sorted_row(row.idx, std::move(row.neighborhood.terms));
    }
  }
  if (e.higher_order()) {
    for (auto& h : e.higher_order()->entries()) h.value = scaled(h.value);
  }
  p.factors.clear();
  return ok_status();
}

Status Evaluator::add_to(Product& p, Expression& sum, Buffers& buf) const {
  if (!p.full) {
    switch (p.count) {
      case 0: sum.add_assign_scalar(p.coef); break;
      case 1:
        if (!is_zero(p.coef)) buf.linear.push_back({p.ids[0], p.coef});
        break;
      default:
        if (!is_zero(p.coef)) {
          buf.quadratic.push_back({std::min(p.ids[0], p.ids[1]), std::max(p.ids[0], p.ids[1]), p.coef});
        }
        break;
    }
    return ok_status();
  }
  OV_CHECK(apply_factors(p));
  const Expression& f = *p.full;
  sum.add_assign_scalar(f.offset());
  for (const OneVarTerm& t : f.linear().biases()) {
    if (!is_zero(t.bias)) buf.linear.push_back(t);
  }
  if (f.quadratic()) {
    f.quadratic()->for_each([&](VarId r, VarId c, double b) {
      if (!is_zero(b)) buf.quadratic.push_back({r, c, b});
    });
  }
  if (f.higher_order()) {
    Expression higher(env_);
    higher.higher_order() = f.higher_order();
    (void)sum.add_assign(higher).expect();
  }
  return ok_status();
}

Result<Expression> Evaluator::evaluate(std::size_t begin, std::size_t end, std::size_t depth) {
  if (depth > kMaxNesting) return nesting_error();
  Expression sum(env_);
  Buffers local(0);
  Buffers& buf = depth == 0 ? top_ : local;
  buf.linear.clear();
  buf.quadratic.clear();
  Product p;
  auto caret_error = [] { return translation_error("expected a number after the caret (^) symbol"); };
  for (std::size_t i = begin; i < end; ++i) {
    const Token& t = tokens_[i];
    switch (t.kind) {
      case Token::Kind::Number: {
        double factor = t.number;
        if (i + 1 < end && tokens_[i + 1].kind == Token::Kind::Caret) {
          if (i + 2 >= end || tokens_[i + 2].kind != Token::Kind::Number) return caret_error();
          factor = std::pow(t.number, tokens_[i + 2].number);
          i += 2;
        }
        if (p.full) {
          // Multiplying by 1 changes no bias, not even a NaN's; by 0 empties
          // parts, which the waiting numbers must have met first.
          if (is_zero(factor)) {
            OV_CHECK(apply_factors(p));
            OV_CHECK(charge(weight(*p.full)));
            p.full->mul_assign_scalar(factor);
          } else if (factor != 1.0) {
            p.factors.push_back(factor);
          }
        } else {
          p.coef *= factor;
        }
        p.touched = true;
        break;
      }
      case Token::Kind::Ident: {
        const VarRef& v = refs_[t.name];
        if (i + 1 < end && tokens_[i + 1].kind == Token::Kind::Caret) {
          if (i + 2 >= end || tokens_[i + 2].kind != Token::Kind::Number) return caret_error();
          const double e = tokens_[i + 2].number;
          if (e != 2.0) {
            return translation_error("LP files do not support powering a variable with a power != 2.0, is '" +
                               number_text(e) + "'");
          }
          OV_CHECK(mul_var(p, v));
          i += 2;
        }
        OV_CHECK(mul_var(p, v));
        p.touched = true;
        break;
      }
      case Token::Kind::Plus:
      case Token::Kind::Minus:
        if (p.touched) OV_CHECK(add_to(p, sum, buf));
        p.restart(t.kind == Token::Kind::Plus ? 1.0 : -1.0);
        break;
      case Token::Kind::LParen: {
        // The group runs to its matching closing token (or to the end of
        // the enclosing group when it has none).
        const std::size_t close = std::min<std::size_t>(top_.closes[i - first_], end);
        OV_TRY(Expression group, evaluate(i + 1, close, depth + 1));
        if (!p.full) p.full = to_full(p);
        OV_CHECK(apply_factors(p));
        OV_CHECK(charge(weight(*p.full) * weight(group)));
        OV_CHECK(p.full->mul_assign_owned(std::move(group)));
        p.touched = true;
        i = close;  // the loop steps past the closing token
        break;
      }
      case Token::Kind::Times:
      case Token::Kind::RParen:
      case Token::Kind::Caret: break;
    }
  }
  if (p.touched) OV_CHECK(add_to(p, sum, buf));
  return finish(std::move(sum), buf);
}

// Plain linear text read in one pass, without tokens: ASCII names and
// numbers, blanks, signs and '*', each product naming one variable at most.
// This is what most files hold, and it is read as the scanner and the
// evaluator would read it, term for term. On anything else the reader gives
// up, and they take the text from its start: the names interned by then are
// the ones they intern first, in the same order.
class LinearReader {
 public:
  LinearReader(std::string_view text, NameTable& names, Buffers& buf)
      : text_(text),
        names_(names),
        terms_(buf.linear),
        deferred_(names, TermPlace{&buf.linear}),
        map_at_(text.size() >= kLongText ? 0 : SIZE_MAX) {}
  LinearReader(const LinearReader&) = delete;
  LinearReader& operator=(const LinearReader&) = delete;

  // Whether the text is plain linear text; then its constant is in `sum`,
  // its terms (on the names' indices) in the buffer, and `tokens` is how
  // many tokens the scanner would have made of it.
  bool run(Expression& sum, std::size_t& tokens);

 private:
  // The running product: a coefficient and at most one variable, whose term
  // is the last one buffered.
  struct Product {
    double coef = 1.0;
    bool has_var = false;
    bool touched = false;
  };

  // One step per kind of token; a reading step returns false where the text
  // is not plain linear text, having advanced `i` past what it read.
  void start_product(Expression& sum, double sign);
  bool read_number(std::size_t& i);
  bool read_name(std::size_t& i);
  void take_factor(double value) {
    product_.coef *= value;
    product_.touched = true;
    ++made_;
  }
  // The finished product into the constant or its buffered term.
  void emit(Expression& sum);

  // A buffered term's variable index.
  struct TermPlace {
    TermVector* terms;
    void operator()(std::size_t term, std::uint32_t at) const { (*terms)[term].idx = at; }
  };

  // The last buffered term given up (its coefficient is zero): a name
  // waiting for it keeps its place in the queue but no longer its term.
  void drop_last_term() {
    deferred_.forget(terms_.size() - 1);
    terms_.pop_back();
  }

  std::string_view text_;
  NameTable& names_;
  TermVector& terms_;
  DeferredNames<TermPlace> deferred_;
  Product product_;
  std::size_t made_ = 0;    // tokens the scanner would have made
  std::size_t idents_ = 0;  // names read, each one's place for the table's guess

  // The terms of a long text (a row over many columns) have their room
  // mapped a stretch at a time just ahead of them, as far as the room
  // reserved goes, rather than a page at a time as they fill it.
  static constexpr std::size_t kLongText = std::size_t{1} << 16;
  static constexpr std::size_t kTermStretch = 8192;  // 128 KB
  std::size_t map_at_;  // the count of terms at which the next stretch is mapped
  [[gnu::noinline]] void map_terms_ahead() {
    prefault_spare(terms_, kTermStretch);
    map_at_ = terms_.size() + kTermStretch;
  }
};

bool LinearReader::run(Expression& sum, std::size_t& tokens) {
  const std::size_t n = text_.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text_[i]);
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '+' || c == '-') {
      start_product(sum, c == '+' ? 1.0 : -1.0);
      ++i;
      continue;
    }
    if (c == '*') {
      ++made_;
      ++i;
      continue;
    }
    const bool read = is_ascii_digit(c) || c == '.' ? read_number(i) : is_ascii_letter(c) && read_name(i);
    if (!read) return false;
  }
  if (product_.touched) emit(sum);
  deferred_.flush();
  tokens = made_;
  return true;
}

void LinearReader::emit(Expression& sum) {
  if (!product_.has_var) {
    sum.add_assign_scalar(product_.coef);
  } else if (is_zero(product_.coef)) {
    drop_last_term();
  } else {
    terms_.back().bias = product_.coef;
  }
}

void LinearReader::start_product(Expression& sum, double sign) {
  if (product_.touched) emit(sum);
  product_ = Product{sign, false, false};
  ++made_;
}

bool LinearReader::read_number(std::size_t& i) {
  const char* s = text_.data();
  const std::size_t n = text_.size();
  // Most coefficients are a few digits standing alone: their value is summed
  // here, as parse_number would sum it.
  if (i + 1 < n && s[i + 1] == ' ' && is_ascii_digit(static_cast<unsigned char>(s[i]))) {
    take_factor(static_cast<double>(s[i] - '0'));  // one digit alone, the most usual of all
    i += 1;
    return true;
  }
  std::size_t j = i;
  std::uint64_t whole = 0;
  for (; j < n && j - i < 15 && is_ascii_digit(static_cast<unsigned char>(s[j])); ++j) {
    whole = whole * 10 + static_cast<std::uint64_t>(s[j] - '0');
  }
  if (j > i &&
      (j == n || (!is_ascii_digit(static_cast<unsigned char>(s[j])) && s[j] != '.' && s[j] != 'e' && s[j] != 'E'))) {
    take_factor(static_cast<double>(whole));
    i = j;
    return true;
  }
  // Otherwise as the scanner reads a number.
  const NumberSpan span = number_span(text_, i);
  if (!span.well_formed) return false;
  j = span.end;
  const std::optional<double> value = parse_number(std::string_view(s + i, j - i));
  if (!value) return false;
  take_factor(*value);
  i = j;
  return true;
}

bool LinearReader::read_name(std::size_t& i) {
  const char* s = text_.data();
  const std::size_t n = text_.size();
  const std::size_t j = plain_name_end(s, i + 1, n);
  // A name running on into other characters, or a second variable in one
  // product, is the scanner's and the evaluator's to judge.
  if (j < n && (static_cast<unsigned char>(s[j]) >= 0x80 || s[j] == '.' || s[j] == '[' || s[j] == '(')) {
    return false;
  }
  if (product_.has_var) return false;
  const std::string_view name(s + i, j - i);
  const std::size_t hint = idents_++;
  if (terms_.size() >= map_at_) [[unlikely]] map_terms_ahead();
  terms_.push_back({0, 0.0});
  if (const auto at = names_.find_guessed(name, hint)) {
    terms_.back().idx = *at;
  } else if (const auto again = deferred_.settle_known_run() ? names_.find_guessed(name, hint) : std::nullopt) {
    terms_.back().idx = *again;
  } else {
    deferred_.add(terms_.size() - 1, name, hint);
  }
  product_.has_var = true;
  product_.touched = true;
  ++made_;
  i = j;
  return true;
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
  if (body.size() <= 15) {
    std::uint64_t whole = 0;
    std::size_t k = 0;
    for (; k < body.size() && is_ascii_digit(static_cast<unsigned char>(body[k])); ++k) {
      whole = whole * 10 + static_cast<std::uint64_t>(body[k] - '0');
    }
    if (k == body.size()) {
      const auto value = static_cast<double>(whole);
      return negative ? -value : value;
    }
  }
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

std::optional<Expression> read_linear(std::string_view text, NameTable& names, SharedEnvironment env,
                                      TermBuffers& buffers, std::size_t& tokens) {
  buffers.linear.clear();
  buffers.quadratic.clear();
  // Room for a term per eight characters (" + 2 x_1" has as many), so that
  // a row over every column is not copied while it grows; only the room
  // filled is paged in, and shorter terms grow the buffer past it.
  buffers.linear.reserve(text.size() / 8 + 1);
  // Built where it is returned: a row is read in a few microseconds, and
  // each move of an expression leaves one more to destroy.
  std::optional<Expression> sum(std::in_place, std::move(env));
  std::size_t made = 0;
  if (LinearReader(text, names, buffers).run(*sum, made)) {
    tokens += made;
    finish_into(*sum, buffers);
  } else {
    sum.reset();
  }
  return sum;
}

Result<Expression> evaluate_interned(std::span<const Token> tokens, const SharedEnvironment& env,
                                     const std::vector<VarRef>& refs) {
  TermBuffers buffers(expansion_budget(tokens.size()));
  return Evaluator(tokens, env, refs, buffers).run();
}

Result<Expression> evaluate_interned(std::span<const Token> tokens, const SharedEnvironment& env,
                                     const std::vector<VarRef>& refs, TermBuffers& buffers) {
  return Evaluator(tokens, env, refs, buffers).run();
}

}  // namespace detail

Result<Expression> evaluate_term(std::span<const Token> tokens, const NameTable& names,
                                 const SharedEnvironment& env) {
  std::vector<VarRef> refs(names.size(), VarRef{0, Vtype::Real});
  std::vector<bool> resolved(names.size(), false);
  for (const Token& t : tokens) {
    if (t.kind != Token::Kind::Ident || resolved[t.name]) continue;
    auto guard = env.read();
    OV_TRY(VarId id, guard->id_of(names.name(t.name)));
    refs[t.name] = {id, guard->record(id).vtype};
    resolved[t.name] = true;
  }
  detail::TermBuffers buffers(expansion_budget(tokens.size()));
  return Evaluator(tokens, env, refs, buffers).run();
}

}  // namespace ov::lp
