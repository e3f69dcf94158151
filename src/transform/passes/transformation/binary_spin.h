// Conversion between binary and spin variables: with the target `Binary`
// every spin s becomes 1 - 2·b for a new binary b, with the target `Spin`
// every binary x becomes 0.5 - 0.5·s for a new spin s (and its inverted
// partner ~x, if any, becomes 0.5 + 0.5·s). New variables are named by the
// prefix, "_" and the replaced name, and are created in the environment's
// order of the variables they replace. A solution is mapped back column by
// column.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/model.h"

namespace ov::transform {

inline constexpr std::string_view kBinarySpinName = "binary-spin";

// Replaced name to new name, in the order of the replacement.
struct BinarySpinMapping {
  std::vector<std::pair<std::string, std::string>> map;
  Vtype old_vtype = Vtype::Spin;
  Vtype new_vtype = Vtype::Binary;
};

// Converts the model; none when it has no variable of the source type.
// Every failure is a `TransformationPass` error named "binary-spin".
Result<std::optional<BinarySpinMapping>> binary_spin(Model& model, Vtype target,
                                                     const std::optional<std::string>& prefix);

// Makes a column of each replaced variable from the column of its new one
// (of the new type; another kind makes nothing) and drops the new one.
void binary_spin_backwards(Solution& solution, const BinarySpinMapping& mapping);

}  // namespace ov::transform
