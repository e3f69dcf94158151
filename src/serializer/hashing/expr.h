// The canonical byte forms of an expression and an environment that the
// model content hash is computed over. They use the field numbers of the
// plain messages but fill them by rules of their own: an expression's dense
// lists run over every id its terms use, and its higher-order terms are fed
// in ascending order of their ids, so equal content gives equal bytes in
// every process; an environment lists ranks in ascending id order and leaves
// inverted binaries out of its lists.
#pragma once

#include <string>

#include "core/environment/shared_environment.h"
#include "core/expression/expression.h"
#include "error/result.h"

namespace ov::hashing {

namespace expr {
// `VariableNotExisting` when the expression uses a variable its environment
// no longer holds.
Result<std::string> canonical_bytes(const Expression& e);
}  // namespace expr

namespace env {
// Takes the environment's read lock for the walk.
std::string canonical_bytes(const SharedEnvironment& env);
}  // namespace env

}  // namespace ov::hashing
