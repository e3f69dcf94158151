// The samples a solver or the random sampler produced for the variables of
// one environment, with what is known about each sample. Invariant: the
// number of samples n is the length of the first column (0 without columns),
// and every column and `counts` hold n entries, index i belonging to sample
// i everywhere; operations that meet a shorter column or count list stop
// with an internal failure instead of reading past it. The optional lists
// and the flag lists are meant to hold n entries too, but may hold another
// number (the Python setters and the constructor's feasibility take any
// length, a column added later has no bound flags): whoever reads them per
// sample checks each index against the list. A solution holds no
// environment handle and no lock: its columns are keyed by variable name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/shared_environment.h"
#include "core/solution/sample_column.h"
#include "core/solution/sample_columns.h"
#include "core/solution/sample_view.h"
#include "core/timing.h"
#include "core/types.h"
#include "core/util/ordered_map.h"
#include "error/result.h"

namespace ov {

class Model;
struct PackedRows;

// One flag per sample.
using FlagList = std::vector<bool>;
// Constraint or variable name to its flags. Each map draws its own hash key;
// nothing may rely on the order of these maps.
using FlagMap = OrderedMap<std::string, FlagList>;

// Which per-sample list a statistic reads.
enum class ValueSource : std::uint8_t { Raw, Obj };
// "raw_energies" or "obj_values".
std::string_view field_name(ValueSource source);

struct Solution {
  SampleColumns samples;
  std::vector<std::uint64_t> counts;
  std::optional<std::vector<double>> raw_energies;
  std::optional<std::vector<double>> obj_values;
  std::optional<FlagList> feasible;
  FlagMap constraints;
  FlagMap variable_bounds;
  std::optional<Timing> timing;
  Sense sense = Sense::Min;

  // No columns, no counts, no optional lists, no flags, no timing.
  explicit Solution(Sense s = Sense::Min) : sense(s) {}
  // A deep copy: the copy shares nothing with its source.
  Solution clone() const { return *this; }

  // --- Columns. A new name goes to the end of the column order; an existing
  // name keeps its position and its column is replaced.

  // Every value goes through `SampleColumn::push_tolerant`; on the first
  // failure the solution is left as it was. The column's list takes its
  // room where the empty list `room` would (its allocator: a block, say).
  Status add_binary_column(std::string name, std::span<const double> values,
                           std::optional<double> tol = std::nullopt, ValueList room = {});
  Status add_spin_column(std::string name, std::span<const double> values,
                         std::optional<double> tol = std::nullopt, ValueList room = {});
  Status add_integer_column(std::string name, std::span<const double> values,
                            std::optional<double> tol = std::nullopt, ValueList room = {});
  // Stores the values unchanged.
  void add_real_column(std::string name, ValueList values);
  // By vtype; an `InvertedBinary` variable adds nothing (its values follow
  // from its partner) and succeeds.
  Status add_var(std::string name, std::span<const double> values, Vtype vtype,
                 std::optional<double> tol = std::nullopt);
  void add_empty_column(std::string name, ColumnKind kind);
  void add_empty_binary_column(std::string name) { add_empty_column(std::move(name), ColumnKind::Binary); }
  void add_empty_spin_column(std::string name) { add_empty_column(std::move(name), ColumnKind::Spin); }
  void add_empty_integer_column(std::string name) { add_empty_column(std::move(name), ColumnKind::Integer); }
  void add_empty_real_column(std::string name) { add_empty_column(std::move(name), ColumnKind::Real); }
  // Removes the named column and returns it; the others keep their order.
  // Counts, lists and flags are not touched.
  // A column that took its room from a block with others
  // (`SampleColumn::reserve_together`) keeps the whole block alive while it
  // or any of them lives: removing or replacing it frees no memory until
  // the last of them goes.
  std::optional<SampleColumn> remove_var(std::string_view name);
  std::vector<std::optional<SampleColumn>> remove_vars(std::span<const std::string> names);

  // One-sided in the flag maps: names only the right side holds are not
  // examined. Column order is not compared; floats compare exactly.
  bool eq(const Solution& other) const;

  // --- Access.

  // Samples: the length of the first column.
  std::size_t num_samples() const { return samples.empty() ? 0 : samples.at_index(0).value.size(); }
  std::vector<std::string> variable_names() const;
  // The sum of the counts, held at 2^64 - 1 where it would not fit (it is
  // only shown in texts).
  std::uint64_t total_count() const;
  std::optional<SampleView> sample_at(std::size_t i) const;
  std::vector<SampleView> samples_iter() const;
  // Raw floats; out-of-range positions and unknown names are internal failures.
  double value_ref(std::size_t sample, std::size_t column) const;
  double value_ref_by_name(std::string_view name, std::size_t sample) const;
  // Typed values: `IndexOutOfBounds` or `VariableNotExisting` when the
  // sample, column or name does not exist.
  Result<SampleValue> sample_value_by_name(std::size_t sample, std::string_view name) const;
  Result<SampleValue> sample_value_by_index(std::size_t sample, std::size_t column) const;

  // --- Statistics. Counts weigh samples where used; only the first
  // min(len(counts), len(list)) samples count, and no samples gives NaN.

  // Count-weighted mean of the chosen list (objective values by default).
  Result<double> expectation_value(std::optional<ValueSource> source = std::nullopt) const;
  // Share of the total count that is feasible.
  Result<double> feasibility_ratio() const;
  // Mean weighted by count * e^(-beta * value); beta must be finite and >= 0.
  Result<double> temperature_weighted(double beta,
                                      std::optional<ValueSource> source = std::nullopt) const;
  // Mean of the ceil(alpha * n) smallest values (counts not used), by the
  // total order of floats; alpha in (0, 1].
  Result<double> cvar(double alpha, std::optional<ValueSource> source = std::nullopt) const;
  // The constraint violated in the most samples (counts not used).
  Result<std::optional<std::string>> highest_constraint_violation() const;
  // The feasible samples whose objective value equals the best one up to a
  // relative epsilon, in index order; none without feasibility or objective
  // values, or when no sample is feasible.
  std::optional<std::vector<SampleView>> best() const;

  // --- Construction from other solutions.
  //
  // The forms that take a model (merging or sampling for a model) are these
  // operations followed by the model's evaluation of the result; they are
  // defined with the models.

  // Folds equal samples into the first of them, adding up the counts; the
  // first occurrence keeps its own energy, objective value and flags. Two
  // samples are equal when every column holds the same float, where every
  // NaN equals every NaN and -0.0 differs from 0.0. A list shorter than the
  // samples loses the entries it holds of folded samples; a longer one keeps
  // its entries past the samples. Counts whose sum does not fit in 64 bits
  // are `Computation`, and the solution is left as it was.
  Status aggregate();
  // The same for a solution whose rows `packed` packs (from its columns as
  // they are now, one key per sample): rows the keys tell apart are not
  // read again.
  Status aggregate(const PackedRows& packed);
  // Concatenates solutions of one sense over the same column names, in the
  // first one's column order, then aggregates. An optional list, the timing
  // and a flag name survive only when every merged solution has them; such a
  // list must hold one entry per sample in each solution with columns (its
  // entries would be paired with other samples), else `UnsupportedOperation`
  // naming the list and both lengths. `evaluated_after`: the objective
  // values, feasibility and flags are dropped, not merged, because the
  // caller's evaluation replaces them; their lengths do not matter then.
  static Result<Solution> from_many(std::span<const Solution* const> solutions, bool evaluated_after = false);
  // Keeps the samples whose mask entry is true; not aggregated.
  Result<Solution> filter(std::span<const bool> mask) const;
  // A one-sample solution of sample i. A list or flag name whose list ends
  // before i is absent from it; columns and counts must reach i.
  Solution single_sample(std::size_t i) const;
  // n samples drawn uniformly for every variable of the environment, in its
  // variable order, a whole column at a time, then aggregated. The same seed,
  // environment, bounds and n give the same solution; no seed draws the key
  // from the operating system.
  static Result<Solution> from_random(std::uint64_t n, std::optional<std::uint64_t> seed,
                                      const SharedEnvironment& env, Sense sense);
  // The same for a model: merged, or drawn for the model's environment with
  // the model's sense, then evaluated on the model. An empty list gives an
  // empty solution with sense `Min`, not evaluated.
  static Result<Solution> from_many(std::span<const Solution* const> solutions, const Model& model);
  static Result<Solution> from_random(std::uint64_t n, std::optional<std::uint64_t> seed, const Model& model);

 private:
  Status add_checked_column(std::string name, ColumnKind kind, std::span<const double> values,
                            std::optional<double> tol, ValueList room);
};

namespace solution {
// For the one print layout that is not provided.
[[noreturn]] void not_yet_implemented();
// "counts has 3 entries for 2 samples", "flags of 'c' have 1 entries for 2
// samples": how a refusal names a per-sample list of another length.
std::string entries_for(std::string_view list, std::size_t len, std::size_t n);
std::string flags_for(std::string_view name, std::size_t len, std::size_t n);
}  // namespace solution

namespace detail {
// Aggregation with the row hash masked by `hash_mask`; a mask of 0 makes
// every row collide, which drives the exact fallback path. Tests only.
Status aggregate_with_hash_mask(Solution& solution, std::uint64_t hash_mask);
}  // namespace detail

}  // namespace ov
