#include "transform/passes/transformation/integer_to_binary.h"

#include <bit>
#include <cmath>

#include "transform/passes/rewrite/solution_columns.h"
#include "transform/passes/rewrite/substitution.h"

namespace ov {

namespace transform {
namespace {

// From 2^53 on neither the bounds nor the weighted sums are exact in floats.
constexpr double kExactLimit = 9007199254740992.0;

Error pass_error(std::string message) {
  return Error(ErrorKind::TransformationPass, std::string(kIntegerToBinaryName), std::move(message));
}

Status check_bounds(const std::string& name, const Bounds& b) {
  const bool lower = b.lower.is_unbounded();
  const bool upper = b.upper.is_unbounded();
  if (lower || upper) {
    const char* side = lower && upper ? "lower and upper" : lower ? "lower" : "upper";
    return Error(ErrorKind::Internal,
                 "Integer variable '" + name + "' cannot be unbounded at " + side + " for this pass.");
  }
  const double lo = b.lower.number();
  const double hi = b.upper.number();
  if (std::fabs(lo) > kExactLimit || std::fabs(hi) > kExactLimit) {
    return pass_error("Integer variable '" + name +
                      "' has a bound beyond 2^53 in magnitude, which this pass cannot expand exactly.");
  }
  if (hi < lo) return pass_error("Integer variable '" + name + "' has an upper bound below its lower bound.");
  if (hi - lo >= kExactLimit) {
    return pass_error("Integer variable '" + name +
                      "' has a range of 2^53 or more, which this pass cannot expand exactly.");
  }
  return ok_status();
}

}  // namespace

std::vector<std::uint64_t> bit_weights(std::uint64_t range) {
  std::vector<std::uint64_t> w;
  if (range == 0) return w;
  const int k = std::bit_width(range) - 1;
  for (int i = 0; i < k; ++i) w.push_back(std::uint64_t{1} << i);
  w.push_back(range - (std::uint64_t{1} << k) + 1);
  return w;
}

Result<IntegerToBinaryInfo> integer_to_binary(Model& model) {
  const SharedEnvironment& env = model.environment();
  IntegerToBinaryInfo info;
  Substitution substitution(env);
  for (const Variable& x : env.variables()) {
    OV_TRY(Vtype vtype, x.vtype());
    if (vtype != Vtype::Integer) continue;
    OV_TRY(Bounds bounds, x.bounds());
    OV_TRY(std::string name, x.name());
    OV_CHECK(check_bounds(name, bounds));
    const double lo = bounds.lower.number();
    const auto offset = static_cast<std::int64_t>(lo);
    const auto range = static_cast<std::uint64_t>(bounds.upper.number() - lo);
    Expression replacement(env, lo);
    OrderedMap<std::string, std::uint64_t> bits;
    const std::vector<std::uint64_t> weights = bit_weights(range);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      OV_TRY(Variable bit, env.add_variable(name + "_b" + std::to_string(i), Vtype::Binary, std::nullopt));
      OV_TRY(Expression term, bit.mul_unsigned(weights[i]));
      OV_CHECK(replacement.add_assign_owned(std::move(term)));
      OV_TRY(std::string bit_name, bit.name());
      bits.insert(std::move(bit_name), weights[i]);
    }
    substitution.add(x.id(), std::move(replacement));
    info.varmap.insert(name, std::move(bits));
    info.offsetmap.insert(std::move(name), offset);
  }
  OV_CHECK(substitution.apply(model));
  return info;
}

Status integer_to_binary_backwards(Solution& solution, const IntegerToBinaryInfo& info) {
  const std::size_t n = solution.num_samples();
  std::vector<std::vector<double>> columns;
  columns.reserve(info.varmap.size());
  std::vector<std::string> bit_names;
  for (const auto& [name, bits] : info.varmap) {
    const std::int64_t* offset = info.offsetmap.find(name);
    if (offset == nullptr) fail("an integer-to-binary record without the offset of '" + name + "'");
    std::vector<double> values(n, static_cast<double>(*offset));
    for (const auto& [bit, weight] : bits) {
      const SampleColumn* column = solution.samples.find(bit);
      if (column == nullptr) return pass_error("No entry for variable '" + bit + "' in solution.");
      const std::vector<double>& b = column->values();
      if (b.size() != n) fail_index(b.size(), n);
      const double w = static_cast<double>(weight);
      for (std::size_t s = 0; s < n; ++s) values[s] += w * b[s];
      bit_names.push_back(bit);
    }
    columns.push_back(std::move(values));
  }
  remove_columns(solution, bit_names);
  std::size_t i = 0;
  for (const auto& entry : info.varmap) {
    Status added = solution.add_var(entry.key, columns[i++], Vtype::Integer);
    if (!added.ok()) {
      return pass_error("the values of integer variable '" + entry.key +
                        "' cannot be formed from its bit columns: " + added.error().message());
    }
  }
  solution.aggregate();
  return ok_status();
}

}  // namespace transform

Result<TransformationOutcome> IntegerToBinaryPass::run(Model model, const AnalysisCache&) const {
  OV_TRY(IntegerToBinaryInfo info, transform::integer_to_binary(model));
  if (info.varmap.empty()) return TransformationOutcome::nothing(std::move(model));
  return TransformationOutcome::transformed(std::move(model), AnalysisResult(std::move(info)));
}

Result<Solution> IntegerToBinaryPass::backwards(Solution solution, const AnalysisCache& cache) const {
  const auto* info = cache.get_as<IntegerToBinaryInfo>(name());
  if (info == nullptr) return solution;
  OV_CHECK(transform::integer_to_binary_backwards(solution, *info));
  return solution;
}

}  // namespace ov
