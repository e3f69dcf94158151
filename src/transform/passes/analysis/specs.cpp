/*
 * Writes the debug text of model specs and of the check-specs analysis, and runs that check. Each
 * optional spec prints as None or Some(...). Each type set lists its members joined by " | " in
 * the fixed order of the tables below, not in the set's own order.
 */
#include "transform/passes/analysis/specs.h"

namespace ov {
namespace {

// The print order of vtype and ctype sets; a member missing from these tables is never printed.
constexpr Vtype kVtypes[] = {Vtype::Binary, Vtype::InvertedBinary, Vtype::Spin, Vtype::Integer, Vtype::Real};
constexpr Ctype kCtypes[] = {Ctype::Unconstrained, Ctype::Equality, Ctype::Inequality, Ctype::LessEqual,
                             Ctype::GreaterEqual};

template <class Set, class T, std::size_t N>
void fmt_set(std::string& out, const Set& set, const T (&members)[N]) {
  out += "EnumSet(";
  bool first = true;
  for (T m : members) {
    if (!set.contains(m)) continue;
    // The separator goes before every printed member but the first, so an empty set prints as
    // "EnumSet()".
    if (!first) out += " | ";
    first = false;
    out += to_text(m);
  }
  out += ")";
}

template <class T, class F>
void fmt_optional(std::string& out, const std::optional<T>& v, F&& write) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  write(*v);
  out += ")";
}

}  // namespace

void fmt_specs_debug(std::string& out, const ModelSpecs& s) {
  auto number = [&](std::uint64_t n) { out += std::to_string(n); };
  out += "Specs { sense: ";
  fmt_optional(out, s.sense, [&](Sense v) { out += v == Sense::Min ? "Min" : "Max"; });
  out += ", vtypes: ";
  fmt_optional(out, s.vtypes, [&](VtypeSet v) { fmt_set(out, v, kVtypes); });
  out += ", constraints: ";
  fmt_optional(out, s.constraints, [&](CtypeSet v) { fmt_set(out, v, kCtypes); });
  out += ", max_degree: ";
  fmt_optional(out, s.max_degree, number);
  out += ", max_constraint_degree: ";
  fmt_optional(out, s.max_constraint_degree, number);
  out += ", max_num_variables: ";
  fmt_optional(out, s.max_num_variables, number);
  out += " }";
}

void CheckModelSpecsAnalysis::fmt(std::string& out) const {
  out += "CheckModelSpecsAnalysis { specs: ";
  fmt_specs_debug(out, specs_);
  out += " }";
}

Result<std::optional<AnalysisResult>> CheckModelSpecsAnalysis::run(const Model& model, const AnalysisCache&) const {
  // An empty optional: the check passes and stores no analysis result.
  if (model.satisfies(specs_)) return std::optional<AnalysisResult>();
  return pass_error("model specs do not match the requirements.");
}

}  // namespace ov
