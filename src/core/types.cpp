// Texts, parsing and set building of the core value types, and the test that
// decides whether a model's shape meets a requirement. Everything here is a
// pure function of its arguments.
#include "core/types.h"

#include <array>

namespace ov {
namespace {

// Each table is indexed by its enum's code, so its entries must stay in the order the enum
// declares them.
constexpr std::array<std::string_view, 5> kVtypeTexts = {"Binary", "InvertedBinary", "Spin",
                                                         "Integer", "Real"};
constexpr std::array<std::string_view, 2> kSenseTexts = {"Minimize", "Maximize"};
constexpr std::array<std::string_view, 3> kComparatorTexts = {"==", "<=", ">="};
constexpr std::array<std::string_view, 5> kCtypeTexts = {"Unconstrained", "Equality",
                                                         "Inequality", "LessEqual",
                                                         "GreaterEqual"};

// With the codes Inequality 2, LessEqual 3 and GreaterEqual 4, this is 4 | 8 | 16 = 28, the mask
// that an admitted `Inequality` expands to.
constexpr std::uint8_t kInequalityBits = (1u << static_cast<unsigned>(Ctype::Inequality)) |
                                         (1u << static_cast<unsigned>(Ctype::LessEqual)) |
                                         (1u << static_cast<unsigned>(Ctype::GreaterEqual));

// The two rules every field shares: an unset requirement passes, an unset
// description fails a set requirement; otherwise `passes` decides.
template <class T, class Pred>
bool field_passes(const std::optional<T>& specs, const std::optional<T>& requirement,
                  Pred passes) {
  // The requirement is tested first, so an unset requirement passes even when the description is
  // unset too.
  if (!requirement) return true;
  if (!specs) return false;
  return passes(*specs, *requirement);
}

bool subset(std::uint8_t specs, std::uint8_t requirement) {
  // True when specs has no bit outside requirement. Binary|Spin = 0b101 against
  // Binary|Spin|Integer = 0b1101 gives 0b1101 and passes; adding Real (0b10000) fails. An empty
  // set passes anything.
  return (specs | requirement) == requirement;
}

// A limit is met when the model's value is no larger than it, so an equal value passes.
bool at_most(std::uint64_t specs, std::uint64_t limit) { return specs <= limit; }

}  // namespace

std::string_view to_text(Vtype v) { return kVtypeTexts[static_cast<std::size_t>(v)]; }
std::string_view to_text(Sense s) { return kSenseTexts[static_cast<std::size_t>(s)]; }
std::string_view to_text(Comparator c) { return kComparatorTexts[static_cast<std::size_t>(c)]; }
std::string_view to_text(Ctype c) { return kCtypeTexts[static_cast<std::size_t>(c)]; }

void write(std::string& out, Vtype v, const FormatSpec& spec) {
  write_padded(out, to_text(v), spec);
}
void write(std::string& out, Sense s, const FormatSpec& spec) {
  write_padded(out, to_text(s), spec);
}
void write(std::string& out, Comparator c, const FormatSpec& spec) {
  write_padded(out, to_text(c), spec);
}
void write(std::string& out, Ctype c, const FormatSpec& spec) {
  write_padded(out, to_text(c), spec);
}

std::optional<Sense> parse_sense(std::string_view text) {
  // Short and long names both parse, so every text that `to_text` gives for a sense reads back.
  if (text == "Min" || text == "Minimize") return Sense::Min;
  if (text == "Max" || text == "Maximize") return Sense::Max;
  return std::nullopt;
}

void write(std::string& out, const Bound& b) {
  // An unbounded side prints its fixed text and never reads its stored number.
  if (b.is_unbounded()) {
    out.append("Unbounded");
  } else {
    write_number(out, b.number());
  }
}

std::string to_string(const Bound& b) {
  std::string out;
  write(out, b);
  return out;
}

VtypeSet VtypeSet::from_vtypes(std::span<const Vtype> vtypes) {
  VtypeSet set;
  // A repeated type sets the same bit again, and an empty span gives the empty set 0.
  for (Vtype v : vtypes) set.bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(v));
  return set;
}

CtypeSet CtypeSet::from_ctypes(std::span<const Ctype> ctypes) {
  CtypeSet set;
  // Equality and Inequality together give 2 | 28 = 30, so a requirement built this way also admits
  // models with only LessEqual or GreaterEqual constraints.
  for (Ctype c : ctypes) {
    // Admitting `Inequality` admits constraints of either direction.
    set.bits |= c == Ctype::Inequality
                    ? kInequalityBits
                    : static_cast<std::uint8_t>(1u << static_cast<unsigned>(c));
  }
  return set;
}

bool ModelSpecs::satisfies(const ModelSpecs& requirement) const {
  // The six fields are checked in order, and `&&` stops at the first that fails. A default
  // requirement, with all fields unset, is met by any specs.
  return field_passes(sense, requirement.sense, [](Sense a, Sense b) { return a == b; }) &&
         field_passes(vtypes, requirement.vtypes,
                      [](VtypeSet a, VtypeSet b) { return subset(a.bits, b.bits); }) &&
         field_passes(constraints, requirement.constraints,
                      [](CtypeSet a, CtypeSet b) { return subset(a.bits, b.bits); }) &&
         field_passes(max_degree, requirement.max_degree, at_most) &&
         field_passes(max_constraint_degree, requirement.max_constraint_degree, at_most) &&
         field_passes(max_num_variables, requirement.max_num_variables, at_most);
}

}  // namespace ov
