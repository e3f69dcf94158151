// Reading a solution: names, counts, raw floats by position or name, and
// typed values with the user-facing index errors.
#include "core/solution/solution.h"

namespace ov {

// Returns one name per column, in the columns' storage order.
std::vector<std::string> Solution::variable_names() const {
  std::vector<std::string> out;
  out.reserve(samples.size());
  for (const auto& entry : samples) out.push_back(entry.key);
  return out;
}

// Saturates rather than wrapping: counts {2^64 − 1, 1} give 2^64 − 1.
std::uint64_t Solution::total_count() const {
  std::uint64_t total = 0;
  for (std::uint64_t c : counts) {
    if (__builtin_add_overflow(total, c, &total)) return ~std::uint64_t{0};
  }
  return total;
}

// An index past the last sample gives no view instead of failing.
std::optional<SampleView> Solution::sample_at(std::size_t i) const {
  if (i >= num_samples()) return std::nullopt;
  return SampleView(*this, i);
}

// Returns one view for each sample index from 0 to n − 1.
std::vector<SampleView> Solution::samples_iter() const {
  std::vector<SampleView> out;
  std::size_t n = num_samples();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(*this, i);
  return out;
}

// Looks up the column by position, then the sample within it. Either index out of range goes to
// `fail_index` with that list's length, not to a returned error.
double Solution::value_ref(std::size_t sample, std::size_t column) const {
  if (column >= samples.size()) fail_index(samples.size(), column);
  const auto& values = samples.at_index(column).value.values();
  if (sample >= values.size()) fail_index(values.size(), sample);
  return values[sample];
}

// An unknown name goes to `fail_missing_key`.
double Solution::value_ref_by_name(std::string_view name, std::size_t sample) const {
  const SampleColumn* column = samples.find(name);
  if (column == nullptr) fail_missing_key();
  const auto& values = column->values();
  if (sample >= values.size()) fail_index(values.size(), sample);
  return values[sample];
}

// The sample index is checked before the name, so a call where both are bad reports
// `IndexOutOfBounds`.
Result<SampleValue> Solution::sample_value_by_name(std::size_t sample, std::string_view name) const {
  std::size_t n = num_samples();
  if (sample >= n) {
    return Error(ErrorKind::IndexOutOfBounds, std::to_string(sample) + ", is " + std::to_string(n));
  }
  const SampleColumn* column = samples.find(name);
  if (column == nullptr) return Error(ErrorKind::VariableNotExisting, std::string(name));
  return column->element_at(sample);
}

// Checks the sample first, then the column. Each error message names the limit that was broken.
Result<SampleValue> Solution::sample_value_by_index(std::size_t sample, std::size_t column) const {
  std::size_t n = num_samples();
  if (sample >= n) {
    return Error(ErrorKind::IndexOutOfBounds,
                 std::to_string(sample) + ", number of samples is " + std::to_string(n));
  }
  if (column >= samples.size()) {
    return Error(ErrorKind::IndexOutOfBounds,
                 std::to_string(column) + ", sample length is " + std::to_string(samples.size()));
  }
  return samples.at_index(column).value.element_at(sample);
}

}  // namespace ov
