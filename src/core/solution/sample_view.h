// Light views of one sample of a solution: a borrowed solution and a sample
// index, owning nothing and living no longer than the solution. `SampleView`
// reads values (and is the by-name source that evaluation reads);
// `ResultView` reads what is known about the sample: count, energy,
// objective value, feasibility and flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/environment/variable.h"
#include "core/sample_source.h"
#include "core/solution/sample_value.h"
#include "core/util/ordered_map.h"
#include "error/result.h"

namespace ov {

struct Solution;

// A value of a sample addressed by column position, variable name or handle.
using SampleKey = std::variant<std::size_t, std::string, Variable>;

class SampleView final : public SampleSource {
 public:
  SampleView(const Solution& solution, std::size_t index) : solution_(&solution), index_(index) {}

  const Solution& solution() const { return *solution_; }
  std::size_t index() const { return index_; }

  // A handle is read as its name first (a removed variable fails there).
  Result<SampleValue> get(const SampleKey& key) const;
  // The float of the named column at this sample, whatever the column's
  // kind; `VariableNotExisting` with the name when there is no such column.
  Result<double> value_by_name(std::string_view name) const override;
  // The typed values in column order.
  std::vector<SampleValue> values() const;
  // "[v1, v2, ...]" with the values' texts; no column names.
  void fmt_values(std::string& out) const;

 private:
  const Solution* solution_;
  std::size_t index_;
};

class ResultView {
 public:
  ResultView(const Solution& solution, std::size_t index) : solution_(&solution), index_(index) {}

  const Solution& solution() const { return *solution_; }
  std::size_t index() const { return index_; }

  // Entries of the per-sample lists; an index past a list's end is an
  // internal failure, an absent list gives none.
  std::uint64_t count() const;
  std::optional<double> raw_energy() const;
  std::optional<double> obj_value() const;
  std::optional<bool> feasible() const;
  // Name to this sample's flag; none (not an empty map) without flags.
  std::optional<OrderedMap<std::string, bool>> constraints() const;
  std::optional<OrderedMap<std::string, bool>> variable_bounds() const;

 private:
  const Solution* solution_;
  std::size_t index_;
};

}  // namespace ov
