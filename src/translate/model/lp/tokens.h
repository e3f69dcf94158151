// The LP expression readers' interface: tokens, the scanner that makes them
// (tokenizer.cpp), the evaluator that folds them into an expression
// (evaluator.cpp), the reader of plain linear text that needs none
// (linear_reader.cpp), and the reading of numbers. The reader's phases use
// them; nothing outside the LP reader does, but its tests and fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/model/model.h"
#include "translate/model/lp/name_table.h"

namespace ov::lp {

// 16 bytes: one expression of a million terms holds a few million tokens.
struct Token {
  enum class Kind : unsigned char { Number, Ident, Plus, Minus, Times, Caret, LParen, RParen };
  Kind kind;
  std::uint32_t name = 0;  // Ident: the identifier's index in its `NameTable`
  double number = 0.0;     // Number
  friend bool operator==(const Token&, const Token&) = default;
};
using Tokens = std::vector<Token>;

// Brackets and parentheses deeper than this are refused.
inline constexpr std::size_t kMaxNesting = 100;

// Multiplying out products of groups may touch this many terms per token
// of the text read, and every text 2^20 more (about half a second's work, so
// that a square of a sum of a few hundred terms reads whatever the text's
// size), never more than the cap: each group in a product can multiply the
// terms, so without a bound a few hundred bytes could ask for more than any
// machine holds.
inline constexpr std::size_t kExpansionPerToken = 64;
inline constexpr std::size_t kExpansionFloor = std::size_t{1} << 20;
inline constexpr std::size_t kExpansionCap = std::size_t{1} << 22;
inline constexpr std::size_t expansion_budget(std::size_t tokens) {
  return tokens >= (kExpansionCap - kExpansionFloor) / kExpansionPerToken
             ? kExpansionCap
             : kExpansionFloor + kExpansionPerToken * tokens;
}

// Identifiers are interned in `names`.
Result<Tokens> tokenize(std::string_view text, NameTable& names);
// The same, appending to `out`.
Status tokenize_into(std::string_view text, NameTable& names, Tokens& out);
// Folds the tokens into an expression on `env`, whose variables the
// identifiers (interned in `names`) name.
Result<Expression> evaluate_term(std::span<const Token> tokens, const NameTable& names,
                                 const SharedEnvironment& env);

namespace detail {
// A variable the identifiers resolve to.
struct VarRef {
  VarId id;
  Vtype vtype;
};
// The finished terms of one expression before they are sorted and summed,
// and the scratch of matching its groups. A caller evaluating many
// expressions passes the same buffers to each, so that their storage is
// allocated once, and so that they share one budget of multiplying out.
struct TermBuffers {
  explicit TermBuffers(std::size_t budget) : budget(budget) {}
  TermVector linear;  // of the term type, so that a long row can take it whole
  struct Pair {
    VarId lo, hi;
    double bias;
  };
  std::vector<Pair> quadratic;
  bool has_quadratic = false;  // some product added had a pair part (maybe empty)
  ColumnTerms row;  // one row of `quadratic` at a time
  std::vector<std::uint32_t> closes;       // of each opening token, its closing one
  std::vector<std::uint32_t> open_groups;  // openings not yet closed
  // Terms that products of groups, and of expressions grown out of the
  // small running product, may still touch.
  std::size_t budget;
};
// `evaluate_term` for tokens interned in a name table, with `refs[i]` the
// variable of name i: no lookup per identifier.
Result<Expression> evaluate_interned(std::span<const Token> tokens, const SharedEnvironment& env,
                                     const std::vector<VarRef>& refs);
Result<Expression> evaluate_interned(std::span<const Token> tokens, const SharedEnvironment& env,
                                     const std::vector<VarRef>& refs, TermBuffers& buffers);
// Plain linear text (ASCII names and numbers, blanks, signs and '*', at most
// one variable per product) evaluated straight from the text, with each
// name's index in `names` standing for its variable's id, as evaluating its
// tokens would give it; the tokens the scanner would make of it are added
// to `tokens`. Other text gives none, and then the names interned are only
// ones that tokenizing it would intern first, in the same order.
std::optional<Expression> read_linear(std::string_view text, NameTable& names, SharedEnvironment env,
                                      TermBuffers& buffers, std::size_t& tokens);
// The same, built in `sum` where the caller keeps it: whether it was read.
bool read_linear_into(std::optional<Expression>& sum, std::string_view text, NameTable& names, SharedEnvironment env,
                      TermBuffers& buffers, std::size_t& tokens);
// The leading ASCII digits of `s` summed in base ten, and how many there
// are. Callers pass at most 15 bytes: below 10^15 every whole number is a
// double exactly, so the sum is the value parsing the digits gives.
struct DigitRun {
  std::uint64_t value = 0;
  std::size_t length = 0;
};
[[gnu::always_inline]] inline DigitRun leading_digits(std::string_view s) {
  DigitRun run;
  for (; run.length < s.size() && s[run.length] >= '0' && s[run.length] <= '9'; ++run.length) {
    run.value = run.value * 10 + static_cast<std::uint64_t>(s[run.length] - '0');
  }
  return run;
}
// The value of `s` when it is one to fifteen ASCII digits and nothing else
// (below 10^15 every whole number is a double exactly, so it is the value
// parsing gives); none otherwise.
[[gnu::always_inline]] inline std::optional<double> small_whole_number(std::string_view s) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  const DigitRun digits = leading_digits(s);
  if (digits.length != s.size()) return std::nullopt;
  return static_cast<double>(digits.value);
}
// Sums of products of numbers and at most one variable, without groups or
// powers: the value then depends on no variable's type.
bool is_linear(std::span<const Token> tokens);
}  // namespace detail

// A right-hand side or bound value: optional sign, decimal digits with an
// optional point and exponent, or inf, infinity, nan in any case; the whole
// text must be used.
std::optional<double> parse_number(std::string_view text);

}  // namespace ov::lp
