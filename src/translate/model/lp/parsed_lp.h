// What the LP reader's first phases hand its last: the text parsed
// (`ParsedLp`: names, bound statements, flags, expressions read or kept as
// tokens) and the model built of it (builder.cpp). `parse` reads the
// sections (sections.cpp) and their constraint lines (expressions.cpp).
// Nothing outside the LP reader uses these, but its tests, fuzz target and
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"
#include "translate/model/lp/lp.h"
#include "translate/model/lp/name_table.h"
#include "translate/model/lp/tokens.h"

namespace ov::lp {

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

Result<ParsedLp> parse(std::string_view text, Origin origin = Origin::File);
// `parse`, the text handed to the reader in pieces of whole lines of at
// most `piece_bytes` bytes (a longer line alone), as a file's are.
Result<ParsedLp> parse_in_pieces(std::string_view text, std::size_t piece_bytes, Origin origin = Origin::File);
Result<Model> build_model(ParsedLp parsed);

}  // namespace ov::lp
