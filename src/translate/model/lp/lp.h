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
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model/model.h"

namespace ov::lp {

// ---- writer ----

// The whole text; with a path it is written to the file (created or
// truncated) only after rendering succeeded, and nothing is returned.
Result<std::optional<std::string>> write_model(const Model& model, const std::optional<std::string>& path);
Result<std::string> render_model(const Model& model);
// Names packed into lines: a name joins the current line while the line's
// length plus the name's stays within `limit` (the joining blank not counted).
std::vector<std::string> pack_names(const std::vector<std::string>& names, std::size_t limit);

// ---- tokens ----

struct Token {
  enum class Kind : unsigned char { Number, Ident, Plus, Minus, Times, Caret, LParen, RParen };
  Kind kind;
  double number = 0.0;  // Number
  std::string text;     // Ident
  friend bool operator==(const Token&, const Token&) = default;
};
using Tokens = std::vector<Token>;

// Brackets and parentheses deeper than this are refused.
inline constexpr std::size_t kMaxNesting = 100;

Result<Tokens> tokenize(std::string_view text);
// Folds the tokens into an expression on `env`, whose variables the
// identifiers name.
Result<Expression> evaluate_term(const Tokens& tokens, const SharedEnvironment& env);

namespace detail {
// `evaluate_term` with identifiers resolved by `resolve` (name to id and
// type), so that a caller holding its own name table avoids a lookup per
// identifier in the environment.
Result<Expression> evaluate_resolved(
    const Tokens& tokens, const SharedEnvironment& env,
    const std::function<Result<std::pair<VarId, Vtype>>(const std::string&)>& resolve);
}  // namespace detail

// ---- reader ----

// One side of a bound statement.
struct BoundSide {
  enum class Kind : unsigned char { NotGiven, Value, Unbounded };
  Kind kind = Kind::NotGiven;
  double value = 0.0;
};
struct BoundPair {
  BoundSide lower;
  BoundSide upper;
};

struct ConstraintRecord {
  Tokens lhs;
  std::optional<std::string> name;
  double rhs;
  Comparator comparator;
};

struct ParsedLp {
  Tokens objective;
  std::vector<ConstraintRecord> constraints;
  std::optional<std::string> problem_name;
  std::unordered_map<std::string, BoundPair> bounds;
  std::unordered_set<std::string> generals;
  std::unordered_set<std::string> binaries;
  std::unordered_set<std::string> names;
  Sense sense = Sense::Min;
};

Result<Model> read_model(std::string_view text);
Result<ParsedLp> parse(std::string_view text);
Result<Model> build_model(ParsedLp parsed);

// A right-hand side or bound value: optional sign, decimal digits with an
// optional point and exponent, or inf, infinity, nan in any case; the whole
// text must be used.
std::optional<double> parse_number(std::string_view text);

}  // namespace ov::lp
