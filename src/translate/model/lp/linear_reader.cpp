// Plain linear text (ASCII names and numbers, blanks, signs and '*', one
// variable per product at most) read in one pass straight into an
// expression's terms, without tokens, as the scanner and the evaluator
// would read it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/util/format.h"
#include "core/util/prefault.h"
#include "translate/model/lp/scan.h"

namespace ov::lp {

namespace {

using namespace scan;
using Buffers = detail::TermBuffers;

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
  // Whether the number is taken. After the variable, the core's product
  // keeps its own offset (0.0 times the number) and drops the term on a 0:
  // a number that is not finite there (an offset of NaN), or a 0 meeting a
  // coefficient that is not finite (no term, where the coefficient would
  // say NaN), is left to the evaluator.
  bool take_factor(double value) {
    if (product_.has_var && (!std::isfinite(value) || (is_zero(value) && !std::isfinite(product_.coef)))) {
      return false;
    }
    product_.coef *= value;
    product_.touched = true;
    ++made_;
    return true;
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
  // Both exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean model: rows over 2^20 columns).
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
    if (!take_factor(static_cast<double>(s[i] - '0'))) return false;  // one digit alone, the most usual of all
    i += 1;
    return true;
  }
  const detail::DigitRun digits = detail::leading_digits(std::string_view(s + i, std::min<std::size_t>(n - i, 15)));
  std::size_t j = i + digits.length;
  if (j > i &&
      (j == n || (!is_ascii_digit(static_cast<unsigned char>(s[j])) && s[j] != '.' && s[j] != 'e' && s[j] != 'E'))) {
    if (!take_factor(static_cast<double>(digits.value))) return false;
    i = j;
    return true;
  }
  // Otherwise as the scanner reads a number.
  const NumberSpan span = number_span(text_, i);
  if (!span.well_formed) return false;
  j = span.end;
  const std::optional<double> value = parse_number(std::string_view(s + i, j - i));
  if (!value) return false;
  if (!take_factor(*value)) return false;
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

namespace detail {

bool read_linear_into(std::optional<Expression>& sum, std::string_view text, NameTable& names, SharedEnvironment env,
                      TermBuffers& buffers, std::size_t& tokens) {
  buffers.linear.clear();
  buffers.quadratic.clear();
  // Room for a term per eight characters (" + 2 x_1" has as many), so that
  // a row over every column is not copied while it grows; only the room
  // filled is paged in, and shorter terms grow the buffer past it.
  buffers.linear.reserve(text.size() / 8 + 1);
  // Built where the caller keeps it: a row is read in a few microseconds,
  // and each move of an expression leaves one more to destroy.
  sum.emplace(std::move(env));
  std::size_t made = 0;
  if (!LinearReader(text, names, buffers).run(*sum, made)) {
    sum.reset();
    return false;
  }
  tokens += made;
  finish_into(*sum, buffers);
  return true;
}

std::optional<Expression> read_linear(std::string_view text, NameTable& names, SharedEnvironment env,
                                      TermBuffers& buffers, std::size_t& tokens) {
  std::optional<Expression> sum;
  read_linear_into(sum, text, names, std::move(env), buffers, tokens);
  return sum;
}

}  // namespace detail

}  // namespace ov::lp
