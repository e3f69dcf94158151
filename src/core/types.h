// The small value types every part of the model speaks in: variable types,
// senses, comparators, constraint kinds, bounds, the one-byte type sets and
// the description of a model's shape. Plain values: no references, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/util/format.h"

namespace ov {

// Codes are the declared order; Python sees them as these integers.
enum class Vtype : std::uint8_t { Binary, InvertedBinary, Spin, Integer, Real };
enum class Sense : std::uint8_t { Min, Max };
enum class Comparator : std::uint8_t { Eq, Le, Ge };
enum class Ctype : std::uint8_t { Unconstrained, Equality, Inequality, LessEqual, GreaterEqual };

std::string_view to_text(Vtype v);       // "Binary", ...
std::string_view to_text(Sense s);       // "Minimize", "Maximize"
std::string_view to_text(Comparator c);  // "==", "<=", ">="
std::string_view to_text(Ctype c);       // "Unconstrained", ...

// Display forms under a caller's format: these four pad and cut as strings do.
void write(std::string& out, Vtype v, const FormatSpec& spec = {});
void write(std::string& out, Sense s, const FormatSpec& spec = {});
void write(std::string& out, Comparator c, const FormatSpec& spec = {});
void write(std::string& out, Ctype c, const FormatSpec& spec = {});

// A text that names no variant.
struct EnumParseError {
  static constexpr std::string_view kText = "Matching variant not found";
};

// "Min"/"Minimize" and "Max"/"Maximize", exactly; anything else fails.
std::optional<Sense> parse_sense(std::string_view text);

// One side of a variable's range: a number, or no bound at all.
class Bound {
 public:
  static constexpr Bound value(double v) { return Bound(false, v); }
  static constexpr Bound unbounded() { return Bound(true, 0.0); }
  constexpr bool is_unbounded() const { return unbounded_; }
  constexpr bool is_value() const { return !unbounded_; }
  // Only meaningful for a `Value` side.
  constexpr double number() const { return value_; }
  // Same kind, and for values equal as doubles (a NaN bound equals nothing).
  friend constexpr bool operator==(const Bound& a, const Bound& b) {
    return a.unbounded_ == b.unbounded_ && (a.unbounded_ || a.value_ == b.value_);
  }

 private:
  constexpr Bound(bool unbounded, double v) : value_(v), unbounded_(unbounded) {}
  // The flag last, so that the padding after it is free for a neighbour.
  double value_;
  bool unbounded_;
};

// The text of a bound ignores any width or precision: "Unbounded" or the
// default number text.
void write(std::string& out, const Bound& b);
std::string to_string(const Bound& b);

// A stored variable's range; nothing orders the two sides. The padding
// after the upper side's flag is left for the fields that follow a `Bounds`
// declared `[[no_unique_address]]` (a variable's record keeps small fields
// there).
struct Bounds {
  Bound lower;
  [[no_unique_address]] Bound upper;
  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

// Bounds asked for when a variable is created: each side may be left out.
struct BoundsRequest {
  std::optional<Bound> lower;
  std::optional<Bound> upper;
};

// A set of variable types in one byte: bit 1 << code per member.
struct VtypeSet {
  std::uint8_t bits = 0;
  static VtypeSet from_vtypes(std::span<const Vtype> vtypes);
  bool contains(Vtype v) const { return bits & (1u << static_cast<unsigned>(v)); }
  friend bool operator==(VtypeSet, VtypeSet) = default;
};

// The same over constraint kinds; `Inequality` brings both directions along.
struct CtypeSet {
  std::uint8_t bits = 0;
  static CtypeSet from_ctypes(std::span<const Ctype> ctypes);
  bool contains(Ctype c) const { return bits & (1u << static_cast<unsigned>(c)); }
  friend bool operator==(CtypeSet, CtypeSet) = default;
};

// A model's shape, or a requirement on it; an unset field demands nothing.
struct ModelSpecs {
  std::optional<Sense> sense;
  std::optional<VtypeSet> vtypes;
  std::optional<CtypeSet> constraints;
  std::optional<std::uint64_t> max_degree;
  std::optional<std::uint64_t> max_constraint_degree;
  std::optional<std::uint64_t> max_num_variables;

  // Whether these specs meet `requirement` (one-sided).
  bool satisfies(const ModelSpecs& requirement) const;
  friend bool operator==(const ModelSpecs&, const ModelSpecs&) = default;
};

}  // namespace ov
