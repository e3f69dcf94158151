/*
 * Gives each `<=` constraint an integer slack, turning it into an equality, and records the slack
 * names. `le_to_eq` bounds each slack by `slack_lower` below and by the rhs above. `run` stores
 * the names as its analysis result, and `backwards` and `unread_columns_removed` read that list
 * back to drop the slack columns.
 */
#include "transform/passes/transformation/le_to_eq.h"

#include <algorithm>
#include <cmath>

#include "transform/passes/rewrite/lhs_range.h"
#include "transform/passes/rewrite/solution_columns.h"

namespace ov {

namespace transform {
namespace {

// What the environment accepts as an integer bound.
bool whole(double x) { return x - std::trunc(x) == 0.0; }

// Takes the smaller of the cached minimum and the bound the variables guarantee; e.g. cached 2 and
// guaranteed -1 give -1. An infinite guaranteed bound leaves the slack unbounded below.
Bound slack_lower(double cached, const Expression& lhs) {
  const double guaranteed = lower_bound_of(lhs);
  if (std::isinf(guaranteed)) return Bound::unbounded();
  return Bound::value(std::min(cached, guaranteed));
}

}  // namespace

Result<TextList> le_to_eq(Model& model, const MinConstraintValues& min_values) {
  TextList slacks;
  ConstraintCollection& constraints = model.constraints();
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    const std::string& key = constraints.at_index(i).key;
    Constraint& c = constraints.constraint_at_index(i);
    if (c.comparator() != Comparator::Le) continue;
    const double* cached = min_values.vals.find(key);
    if (cached == nullptr) {
      return Error(ErrorKind::NoConstraintForKey, "cache does not contain an entry for constraint '" + key + "'");
    }
    // A fractional rhs is left to the environment, which refuses it as a bound.
    if (whole(c.rhs()) && !takes_whole_values(c.lhs())) {
      return Error(ErrorKind::TransformationPass, std::string(kLeToEqName),
                   "constraint '" + key +
                       "' can take non-integral values, which an integer slack variable cannot represent.");
    }
    // Example: x + y <= 3 becomes x + y - s == 0 with s in [lower, 3].
    BoundsRequest bounds{slack_lower(*cached, c.lhs()), Bound::value(c.rhs())};
    OV_TRY(Variable slack, model.add_variable_with_fallback("slack_" + key, Vtype::Integer, bounds));
    OV_CHECK(c.lhs().sub_assign_var(slack));
    c.set_rhs(0.0);
    c.set_comparator(Comparator::Eq);
    // The name is read back from the created variable, so the list holds the name the environment
    // stored.
    OV_TRY(std::string name, slack.name());
    slacks.push_back(std::move(name));
  }
  return slacks;
}

// Samples that differed only in a slack become equal once the columns are gone, so they are
// merged.
Status le_to_eq_backwards(Solution& solution, std::span<const std::string> slack_names) {
  remove_columns(solution, slack_names);
  return solution.aggregate();
}

}  // namespace transform

Result<TransformationOutcome> LeToEqConstraintsPass::run(Model model, const AnalysisCache& cache) const {
  const auto* min_values = cache.get_as<MinConstraintValues>("min-value-for-constraint");
  if (min_values == nullptr) return Error(ErrorKind::Internal, "required cache does not exist or is malformed.");
  OV_TRY(TextList slacks, transform::le_to_eq(model, *min_values));
  // The list travels in both cases; execution drops it with `DidNothing`.
  const ActionType action = slacks.empty() ? ActionType::DidNothing : ActionType::DidTransform;
  return TransformationOutcome{std::move(model), AnalysisResult(std::move(slacks)), action};
}

Result<Solution> LeToEqConstraintsPass::backwards(Solution solution, const AnalysisCache& cache) const {
  const auto* slacks = cache.get_as<TextList>(name());
  if (slacks == nullptr) return solution;
  OV_CHECK(transform::le_to_eq_backwards(solution, *slacks));
  return solution;
}

std::span<const std::string> LeToEqConstraintsPass::unread_columns_removed(const AnalysisCache& cache) const {
  const auto* slacks = cache.get_as<TextList>(name());
  // The span points into the cached list and is valid only while that cache entry lives.
  if (slacks == nullptr) return {};
  return *slacks;
}

}  // namespace ov
