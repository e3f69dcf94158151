// A decoded object names its variables by id, and an id means something only
// in the environment it was written with. The decoders check every id of
// what they built against the environment they bind it to, so that an object
// naming ids that environment lacks is refused with a `Decoding` error
// instead of failing at its first use (printing, listing, encoding).
#pragma once

#include <optional>
#include <string_view>

#include "core/environment/environment.h"
#include "core/expression/expression.h"
#include "core/model/constraint_collection.h"
#include "core/model/model.h"
#include "error/result.h"

namespace ov::serializer_detail {

// «the {what} uses variable id {id}, which the environment does not hold»
// for the first id of `e` that `env` lacks.
Status check_ids_held(const Expression& e, const Environment& env, std::string_view what);
// The same when `highest` is known to be at least every id of `e`'s terms
// (none: no terms).
Status check_ids_held(const Expression& e, std::optional<VarId> highest, const Environment& env,
                      std::string_view what);
// The same for each left side, named «constraint '{key}'».
Status check_ids_held(const ConstraintCollection& collection, const Environment& env);
// The objective (its ids at most `objective_highest`), then the
// constraints, against the model's environment.
Status check_ids_held(const Model& model, std::optional<VarId> objective_highest);

}  // namespace ov::serializer_detail
