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

#include "transform/base/pass_interfaces.h"

namespace ov {

namespace transform {

inline constexpr std::string_view kBinarySpinName = "binary-spin";

// Converts the model; none when it has no variable of the source type.
// Every failure is a `TransformationPass` error named "binary-spin".
Result<std::optional<BinarySpinInfo>> binary_spin(Model& model, Vtype target,
                                                  const std::optional<std::string>& prefix);

// Makes a column of each replaced variable from the column of its new one
// (of the new type; another kind makes nothing) and drops the new one.
void binary_spin_backwards(Solution& solution, const BinarySpinInfo& info);

}  // namespace transform

class BinarySpinPass final : public TransformationPass {
 public:
  BinarySpinPass(Vtype vtype, std::optional<std::string> prefix) : vtype_(vtype), prefix_(std::move(prefix)) {}
  Vtype vtype() const { return vtype_; }
  const std::optional<std::string>& prefix() const { return prefix_; }

  // "BinarySpinPass { vtype: Binary, prefix: Some(\"b\") }"
  void fmt(std::string& out) const override;
  std::string name() const override { return std::string(transform::kBinarySpinName); }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<TransformationPass> clone_box() const override { return std::make_unique<BinarySpinPass>(*this); }
  Result<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
  Result<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;

 private:
  Vtype vtype_;
  std::optional<std::string> prefix_;
};

}  // namespace ov
