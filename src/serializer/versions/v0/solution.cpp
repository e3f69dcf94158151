// Reading `SerSolution` in layout version 0 with its embedded `OptBoolVec`
// and `BoolVec` messages.
#include "serializer/versions/v0/solution.h"

#include <optional>
#include <string>
#include <vector>

#include "serializer/utils.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/versions/v1/solution.h"
#include "serializer/wire/fields.h"

namespace ov {
namespace {

// `BoolVec`: field 1 `values`, repeated bool.
struct BoolVec {
  std::vector<std::uint8_t> values;

  static constexpr std::string_view kName = "BoolVec";
  static constexpr auto fields() { return std::tuple{wire::packed<BoolVec>(1, "values", &BoolVec::values)}; }
};

// `OptBoolVec`: field 1 `vector`, an embedded `BoolVec` with presence (a
// repeated one merges into the earlier one).
struct OptBoolVec {
  std::optional<BoolVec> vector;

  static constexpr std::string_view kName = "OptBoolVec";
  static constexpr auto fields() { return std::tuple{wire::nested<OptBoolVec>(1, "vector", &OptBoolVec::vector)}; }
};

struct Message {
  std::uint64_t num_samples = 0;
  std::uint32_t sample_len = 0;
  std::string_view sample_types;
  std::string_view bins;
  std::vector<std::int32_t> spins;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values;
  std::vector<std::uint8_t> has_obj_value;
  std::vector<double> raw_energies;
  std::vector<std::uint8_t> has_raw_energy;
  std::optional<std::uint64_t> best_sample_idx;
  std::optional<std::string_view> timing;
  std::vector<std::string> variable_names;
  // One entry per sample; without `vector` for an entry that lacks it.
  std::vector<OptBoolVec> constraints;
  std::vector<OptBoolVec> variable_bounds;
  std::optional<std::string> sense;
};

using M = Message;
constexpr auto kFields = std::tuple{wire::varint<M>(1, "num_samples", &M::num_samples),
                                    wire::varint<M>(2, "sample_len", &M::sample_len),
                                    wire::bytes<M>(3, "sample_types", &M::sample_types),
                                    wire::bytes<M>(4, "bins", &M::bins),
                                    wire::packed<M>(5, "spins", &M::spins),
                                    wire::packed<M>(6, "ints", &M::ints),
                                    wire::packed<M>(7, "reals", &M::reals),
                                    wire::packed<M>(8, "counts", &M::counts),
                                    wire::packed<M>(9, "obj_values", &M::obj_values),
                                    wire::packed<M>(10, "has_obj_value", &M::has_obj_value),
                                    wire::packed<M>(11, "raw_energies", &M::raw_energies),
                                    wire::packed<M>(12, "has_raw_energy", &M::has_raw_energy),
                                    wire::varint<M>(13, "best_sample_idx", &M::best_sample_idx),
                                    wire::bytes<M>(14, "timing", &M::timing),
                                    wire::texts<M>(15, "variable_names", &M::variable_names),
                                    wire::nested<M>(16, "constraints", &M::constraints),
                                    wire::nested<M>(17, "variable_bounds", &M::variable_bounds),
                                    wire::text<M>(18, "sense", &M::sense)};

bool all_true(const std::vector<std::uint8_t>& flags) {
  for (std::uint8_t f : flags) {
    if (!f) return false;
  }
  return true;
}

bool all_present(const std::vector<OptBoolVec>& entries) {
  if (entries.empty()) return false;
  for (const auto& e : entries) {
    if (!e.vector) return false;
  }
  return true;
}

// The num_samples values of one column from its kind's sample-major list:
// the column's first value at `first`, the next ones `stride` apart.
void gather_column(const Message& m, ColumnKind kind, std::size_t first, std::uint64_t stride,
                   std::vector<double>& values) {
  const auto n = static_cast<std::size_t>(m.num_samples);
  values.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t at = static_cast<std::size_t>(first + j * stride);
    switch (kind) {
      case ColumnKind::Binary: values[j] = static_cast<std::uint8_t>(m.bins[at]); break;
      case ColumnKind::Spin: values[j] = m.spins[at]; break;
      case ColumnKind::Integer: values[j] = static_cast<double>(m.ints[at]); break;
      case ColumnKind::Real: values[j] = m.reals[at]; break;
    }
  }
}

Status add_column(Solution& s, ColumnKind kind, const std::string& name, const std::vector<double>& values) {
  switch (kind) {
    case ColumnKind::Binary: return s.add_binary_column(name, values);
    case ColumnKind::Spin: return s.add_spin_column(name, values);
    case ColumnKind::Integer: return s.add_integer_column(name, values);
    case ColumnKind::Real: s.add_real_column(name, ValueList(values.begin(), values.end())); break;
  }
  return ok_status();
}

// The sample columns, one per name that has a type code; a code that names
// no column is skipped. Called only when there are samples.
Status read_columns(const Message& m, Solution& s) {
  const std::size_t lens[4] = {m.bins.size(), m.spins.size(), m.ints.size(), m.reals.size()};
  std::size_t built[4] = {0, 0, 0, 0};
  const std::size_t columns = std::min(m.variable_names.size(), m.sample_types.size());
  std::vector<double> values;
  for (std::size_t i = 0; i < columns; ++i) {
    auto kind = serializer_utils::kind_from_code(static_cast<std::uint8_t>(m.sample_types[i]));
    if (!kind) continue;
    const auto k = static_cast<std::size_t>(*kind);
    const std::uint64_t stride = lens[k] / m.num_samples;
    // Every column of a kind takes num_samples values: the list must hold
    // exactly that many per column, and one column per stride step.
    if (stride == 0 || lens[k] % m.num_samples != 0 || built[k] >= stride) {
      return wire::decoding_error("too few values for column '" + m.variable_names[i] + "'");
    }
    gather_column(m, *kind, built[k], stride, values);
    ++built[k];
    OV_CHECK(add_column(s, *kind, m.variable_names[i], values));
  }
  return ok_status();
}

// The counts, and the raw energies and objective values when every sample
// has one.
void read_value_lists(Message& m, Solution& s) {
  s.counts = std::move(m.counts);
  if (all_true(m.has_raw_energy)) s.raw_energies = std::move(m.raw_energies);
  if (all_true(m.has_obj_value)) s.obj_values = std::move(m.obj_values);
  // Lists that hold nothing for samples that exist say nothing: the older
  // layout writes no presence flags for them, so they read as absent rather
  // than as lists too short for their samples.
  if (s.num_samples() != 0) {
    if (s.raw_energies && s.raw_energies->empty()) s.raw_energies.reset();
    if (s.obj_values && s.obj_values->empty()) s.obj_values.reset();
  }
}

// Constraint flags, read only when every sample has its list: the layout
// names no constraints, so they are "c0", "c1", ... as wide as the first
// sample's list.
void read_constraint_flags(const Message& m, Solution& s) {
  if (!all_present(m.constraints)) return;
  const std::size_t width = m.constraints.front().vector->values.size();
  for (std::size_t j = 0; j < width; ++j) s.constraints.push_unchecked("c" + std::to_string(j), FlagList{});
  for (const auto& entry : m.constraints) {
    const std::vector<std::uint8_t>& flags = entry.vector->values;
    const std::size_t n = std::min(flags.size(), width);
    for (std::size_t j = 0; j < n; ++j) s.constraints.at_index(j).value.push_back(flags[j] != 0);
  }
}

// Bound flags, read only when every sample has its list: one entry per
// variable name, in the names' order.
Status read_bound_flags(const Message& m, Solution& s) {
  if (!all_present(m.variable_bounds)) return ok_status();
  for (const auto& name : m.variable_names) {
    if (!s.variable_bounds.insert(name, FlagList{}).second) {
      return wire::decoding_error("duplicate flag name: '" + name + "'");
    }
  }
  const std::size_t names = m.variable_names.size();
  for (const auto& entry : m.variable_bounds) {
    const std::vector<std::uint8_t>& flags = entry.vector->values;
    const std::size_t n = std::min(flags.size(), names);
    for (std::size_t j = 0; j < n; ++j) s.variable_bounds.at_index(j).value.push_back(flags[j] != 0);
  }
  return ok_status();
}

// The sense the layout leaves out, told by the best sample: Max when some
// feasible sample's objective value is not at least the best one's.
Result<Sense> inferred_sense(std::uint64_t best, const std::vector<double>& obj,
                             const std::optional<FlagList>& feasible) {
  if (best >= obj.size()) {
    return wire::decoding_error("best sample index " + std::to_string(best) + " lies beyond the objective values");
  }
  if (!feasible) return Sense::Min;
  const double v = obj[static_cast<std::size_t>(best)];
  const std::size_t n = std::min(feasible->size(), obj.size());
  for (std::size_t i = 0; i < n; ++i) {
    if ((*feasible)[i] && !(obj[i] >= v)) return Sense::Max;
  }
  return Sense::Min;
}

// The stored sense; without one, the sense the best sample tells; without a
// best sample or objective values, the sense stays as it is.
Status read_sense(const Message& m, Solution& s) {
  if (m.sense) {
    auto sense = parse_sense(*m.sense);
    if (!sense) return wire::decoding_error(std::string(EnumParseError::kText));
    s.sense = *sense;
  } else if (m.best_sample_idx && s.obj_values) {
    OV_TRY(s.sense, inferred_sense(*m.best_sample_idx, *s.obj_values, s.feasible));
  }
  return ok_status();
}

}  // namespace

Result<Solution> decode_solution_v0(std::string_view bytes) {
  Message m;
  OV_CHECK(wire::read_message(bytes, "SerSolution", kFields, m));
  Solution s(Sense::Min);
  if (m.num_samples != 0) OV_CHECK(read_columns(m, s));
  read_value_lists(m, s);
  read_constraint_flags(m, s);
  OV_CHECK(read_bound_flags(m, s));
  OV_CHECK(serializer_detail::finish_decoded_solution(s));
  if (m.timing) {
    OV_TRY(Timing t, SerTiming::decode(*m.timing));
    s.timing = t;
  }
  OV_CHECK(read_sense(m, s));
  return s;
}

}  // namespace ov
