// LP text: the writer (a model to text, or to a file), the term scanner and
// evaluator, and the reader (text to a new model on a fresh environment).
//
// The writer refuses what a reader would read back differently: spin
// variables, terms of three or more variables, non-finite coefficients and
// offsets, inverted binaries in expressions, variable names with '(' ')' or
// ',' in expressions, constraint keys holding '\' ':' '<' '>' '=', line
// breaks or trailing white space, and model names with line breaks. A
// variable bounded only above is written "x free" then "x <= u", so that
// every reader keeps its lower side unbounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"
#include "translate/model/lp/name_table.h"
#include "translate/model/text_file.h"

namespace ov::lp {

// ---- writer ----

// The whole text; with a path it is written to the file (created or
// truncated) only after rendering succeeded, and nothing is returned.
Result<std::optional<std::string>> write_model(const Model& model, const std::optional<std::string>& path);
Result<std::string> render_model(const Model& model);
// Names packed into lines: a name joins the current line while the line's
// length plus the name's stays within `limit` (the joining blank not counted).
std::vector<std::string> pack_names(const std::vector<std::string>& names, std::size_t limit);

// Whether the line, as the reader sees it, is a section header.
bool reads_as_header(std::string_view line);

// ---- tokens ----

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
  std::vector<OneVarTerm> row;  // one row of `quadratic` at a time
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

// ---- reader ----

// One side of a bound statement.
struct BoundSide {
  enum class Kind : unsigned char { NotGiven, Value, Unbounded };
  Kind kind = Kind::NotGiven;
  double value = 0.0;
};
// Both sides of a name's bounds.
struct BoundPair {
  BoundSide lower;
  BoundSide upper;
};

// The bounds stated for names, by a name's index: a byte of kinds per name,
// and the values only once some side has one, so that a text stating only
// free names (or no bounds) holds one byte per name. A name past the end,
// or never stated, is "not given" on both sides.
class BoundTable {
 public:
  std::size_t size() const { return kinds_.size(); }
  BoundPair get(std::uint32_t i) const {
    if (i >= kinds_.size()) return {};
    const auto side = [&](unsigned kind, std::size_t v) {
      return BoundSide{static_cast<BoundSide::Kind>(kind), values_.empty() ? 0.0 : values_[v]};
    };
    return {side(kinds_[i] & 3u, 2 * std::size_t{i}), side(kinds_[i] >> 2, 2 * std::size_t{i} + 1)};
  }
  void set(std::uint32_t i, const BoundPair& pair) {
    const BoundSide lower = pair.lower;
    const BoundSide upper = pair.upper;
    if (i >= kinds_.size()) kinds_.resize(std::size_t{i} + 1, 0);
    const bool values = lower.kind == BoundSide::Kind::Value || upper.kind == BoundSide::Kind::Value;
    if (values || !values_.empty()) {
      if (values_.size() < 2 * kinds_.size()) values_.resize(2 * kinds_.size(), 0.0);
      values_[2 * std::size_t{i}] = lower.value;
      values_[2 * std::size_t{i} + 1] = upper.value;
    }
    kinds_[i] = static_cast<std::uint8_t>(static_cast<unsigned>(lower.kind) | static_cast<unsigned>(upper.kind) << 2);
  }
  void set_lower(std::uint32_t i, BoundSide s) { set(i, {s, get(i).upper}); }
  void set_upper(std::uint32_t i, BoundSide s) { set(i, {get(i).lower, s}); }
  std::size_t capacity() const { return kinds_.capacity(); }
  void reserve(std::size_t n) { kinds_.reserve(n); }
  void prefetch(std::uint32_t i) const {
    if (i < kinds_.size()) __builtin_prefetch(&kinds_[i]);
    if (2 * std::size_t{i} < values_.size()) __builtin_prefetch(&values_[2 * std::size_t{i}]);
  }

 private:
  std::vector<std::uint8_t> kinds_;  // the lower side's kind, and the upper's times 4
  std::vector<double> values_;       // two per name, or none at all
};

// Tokens [begin, end) of `ParsedLp::tokens`.
struct TokenRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct ConstraintRecord {
  TokenRange lhs;
  std::optional<std::string> name;
  double rhs;
  Comparator comparator;
};

// Identifiers of the token lists are interned in `names`; the per-name
// fields are indexed by a name's position there (and may be shorter than the
// table: a missing entry is "not given").
//
// Linear expressions are evaluated as they are read, on `env`, with each
// name's index in `names` standing for its variable's id until the variables
// exist: the objective, and the constraints up to the first one that is not
// linear (or that is refused). The rest keep their tokens until then.
struct ParsedLp {
  SharedEnvironment env = SharedEnvironment::new_empty();  // without variables
  std::optional<Expression> linear_objective;
  ConstraintCollection linear_constraints;
  Tokens tokens;  // the other expressions' tokens, one after the other
  std::size_t scanned_tokens = 0;  // of every expression
  TokenRange objective;
  std::vector<ConstraintRecord> constraints;  // after `linear_constraints`
  std::optional<std::string> problem_name;
  NameTable names;
  BoundTable bounds;
  std::vector<std::uint8_t> generals;
  std::vector<std::uint8_t> binaries;
  Sense sense = Sense::Min;
};

// Where the text comes from, for the error that refuses text with content
// but no header at all. Content before the first header is refused once a
// header follows it; without any header the text is no LP text: a str that
// names no file is then most likely a mistyped file name, and a file most
// likely one of another format.
enum class Origin : unsigned char { File, Str };

Result<Model> read_model(std::string_view text, Origin origin = Origin::File);
// `read_model`, releasing the text once it is parsed: nothing built from it
// points into it, and the model takes about as much room again.
Result<Model> read_model_owned(std::string text, Origin origin = Origin::File);
// The file at `path` (read as `translate::read_text_file_pieces` reads it),
// never held whole: its lines are read as its pieces arrive.
// `entry`, when given, is what a look at the path found already.
Result<Model> read_model_file(const std::string& path, const translate::PathEntry* entry = nullptr);
Result<ParsedLp> parse(std::string_view text, Origin origin = Origin::File);
// `parse`, the text handed to the reader in pieces of whole lines of at
// most `piece_bytes` bytes (a longer line alone), as a file's are.
Result<ParsedLp> parse_in_pieces(std::string_view text, std::size_t piece_bytes, Origin origin = Origin::File);
Result<Model> build_model(ParsedLp parsed);

// A right-hand side or bound value: optional sign, decimal digits with an
// optional point and exponent, or inf, infinity, nan in any case; the whole
// text must be used.
std::optional<double> parse_number(std::string_view text);

}  // namespace ov::lp
