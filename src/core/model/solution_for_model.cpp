// The model forms of merging and random sampling: the model-free operation,
// then the model's evaluation of its result. Sampling for a model draws for
// the model's environment and takes the model's sense.
#include "core/model/model.h"

namespace ov {

Result<Solution> Solution::from_many(std::span<const Solution* const> solutions, const Model& model) {
  // No solutions: an empty solution, neither aggregated nor evaluated.
  if (solutions.empty()) return Solution(Sense::Min);
  OV_TRY(Solution merged, from_many(solutions, /*evaluated_after=*/true));
  return model.evaluate(std::move(merged));
}

Result<Solution> Solution::from_random(std::uint64_t n, std::optional<std::uint64_t> seed, const Model& model) {
  OV_TRY(Solution drawn, from_random(n, seed, model.environment(), model.sense()));
  return model.evaluate(std::move(drawn));
}

}  // namespace ov
