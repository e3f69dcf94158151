// `PySolution.from_random` and `from_many`: solutions without sample data
// from the caller. Inputs are copied one at a time under their own read
// locks; the core then draws or merges on the copies with no lock held.
#include "python/binding/members.h"
#include "python/sol/creation.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

// Takes no sample data; with a model, its variables and sense are used.
PyResult<Ref> from_random(std::uint64_t n_samples, std::optional<std::uint64_t> seed,
                          std::optional<SharedEnvironment> env, std::optional<ModelHandles> model,
                          std::optional<SenseArg> sense) {
  OV_PY_CHECK(creation::check_exclusive(env.has_value(), model.has_value(), sense.has_value()));
  // `check_exclusive` has already refused `env` or `sense` given with a model. The model is cloned
  // under its read lock, so the draw runs on the copy with no lock held.
  if (model) {
    Model source = model->model.read()->clone();
    return creation::wrap(Solution::from_random(n_samples, seed, source));
  }
  OV_PY_TRY(SharedEnvironment environment, creation::resolve_environment(std::move(env), model));
  // Without `sense`, the draw is for minimisation.
  return creation::wrap(
      Solution::from_random(n_samples, seed, environment, sense ? sense->sense : Sense::Min));
}

// Each input is cloned under its own read lock, one after another. No two locks are held at once,
// so merging never waits on a lock.
PyResult<Ref> from_many(std::vector<Shared<Solution>> solutions, std::optional<ModelHandles> model) {
  std::vector<Solution> copies;
  copies.reserve(solutions.size());
  for (const Shared<Solution>& s : solutions) copies.push_back(s.read()->clone());
  // The pointers are taken only once `copies` is complete, so no later growth of that vector can
  // move the solutions they point to.
  std::vector<const Solution*> inputs;
  inputs.reserve(copies.size());
  for (const Solution& s : copies) inputs.push_back(&s);
  if (model) {
    // The model is cloned as well, so evaluating the merged samples holds no lock.
    Model m = model->model.read()->clone();
    return creation::wrap(Solution::from_many(inputs, m));
  }
  return creation::wrap(Solution::from_many(inputs));
}

constexpr const char* kFromRandomDoc =
    "A solution of `n_samples` random samples of the environment's (or model's) variables, drawn within "
    "their bounds.\n\n"
    "Equal samples are merged, their counts added, so the result may hold fewer samples, with\n"
    "counts that add up to `n_samples`. `seed` makes the draw repeatable; `model` gives the\n"
    "variables (all of its environment's) and the sense, and the merged samples are evaluated\n"
    "against it.\n\n"
    "Raises\n------\nPyRandomSamplingError\n    If a variable cannot be sampled.";

using M = Members<PySolution>;
const MemberDef kMembers[] = {
    M::static_method<"from_random(n_samples, seed, env, model, sense)", &from_random>(kFromRandomDoc),
    M::static_method<"from_many(solutions, model)", &from_many>(
        "One solution holding the samples of all `solutions`, which must have the same sense and\n"
        "variables. Equal samples are merged into the first of them: their counts are added and the\n"
        "first one's raw energy is kept. Raw energies, objective values and feasibility are kept\n"
        "only when every solution has them. With `model`, the merged samples are evaluated\n"
        "against it.\n\n"
        "Raises\n------\nPyUnsupportedOperationError\n"
        "    If the solutions differ in sense or in variables, or if a list that every solution\n"
        "    holds (raw energies, objective values, feasibility, flags) has another number of\n"
        "    entries than its solution has samples, as the setters allow; with `model` only the\n"
        "    raw energies count, since the rest is evaluated anew. The message names the list and\n"
        "    both lengths."),
};

}  // namespace

// This block is exported with the two static methods and no other entries.
const MemberBlock kSolutionMergeBlock{kMembers, {}};

}  // namespace ov::py
