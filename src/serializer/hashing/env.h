// The canonical byte form of an environment that the model content hash is
// computed over: the field numbers of the plain environment message, with
// ranks in ascending id order instead of ids and the inverted binaries left
// out of every list (they count only in `varcount`). The order in which the
// environment keeps its variables does not enter.
#pragma once

#include <string>

#include "core/environment/shared_environment.h"

namespace ov::hashing::env {

// Takes the environment's read lock for the walk.
std::string canonical_bytes(const SharedEnvironment& env);

}  // namespace ov::hashing::env
