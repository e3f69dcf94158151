// The canonical byte form of an expression that the model content hash is
// computed over: the field numbers of the plain expression message, filled
// by rules of its own. The dense lists run over every id the terms use, and
// the higher-order terms are fed in ascending order of their ids, so equal
// content gives equal bytes in every process.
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

}  // namespace ov::hashing
