// The 64-bit content hash of a model: SipHash-1-3 under the zero key over
// the record length (8 bytes, little-endian) and a record laid out like the
// model message whose objective, constraints and environment are their
// canonical hash forms. A pure function of the model's content, the same in
// every process.
#pragma once

#include <cstdint>
#include <string>

#include "core/model/model.h"
#include "error/result.h"

namespace ov::hashing {

namespace constraints {
// Left sides in the expression hash form; names are the constraints' own.
Result<std::string> canonical_bytes(const ConstraintCollection& collection);
}  // namespace constraints

// `VariableNotExisting` when the objective or a left side uses a variable
// the environment no longer holds.
Result<std::uint64_t> hash_model(const Model& model);

}  // namespace ov::hashing
