// Views of one sample. They hold a pointer to the solution and an index;
// every read goes through the solution's checked access.
#include "core/solution/sample_view.h"

#include "core/solution/solution.h"

namespace ov {

// Position keys go straight to the index read; string and handle keys both end in the by-name
// read, so they share its errors.
Result<SampleValue> SampleView::get(const SampleKey& key) const {
  if (const auto* column = std::get_if<std::size_t>(&key)) {
    return solution_->sample_value_by_index(index_, *column);
  }
  if (const auto* name = std::get_if<std::string>(&key)) {
    return solution_->sample_value_by_name(index_, *name);
  }
  // Only a Variable is left once the two checks fail; its name is read first, so a removed
  // variable fails before any column is searched.
  OV_TRY(std::string name, std::get<Variable>(key).name());
  return solution_->sample_value_by_name(index_, name);
}

Result<double> SampleView::value_by_name(std::string_view name) const {
  const SampleColumn* column = solution_->samples.find(name);
  if (column == nullptr) return Error(ErrorKind::VariableNotExisting, std::string(name));
  const auto& values = column->values();
  // A sample past the column's end goes to fail_index instead of returning an error, unlike the
  // typed reads of get.
  if (index_ >= values.size()) fail_index(values.size(), index_);
  return values[index_];
}

std::vector<SampleValue> SampleView::values() const {
  std::vector<SampleValue> out;
  out.reserve(solution_->samples.size());
  // One entry per column in column order; reserve takes the column count, not the sample count.
  for (const auto& entry : solution_->samples) out.push_back(entry.value.element_at(index_));
  return out;
}

void SampleView::fmt_values(std::string& out) const {
  out += '[';
  bool first = true;
  for (const auto& entry : solution_->samples) {
    // No separator goes before the first value, so one column gives "[v]" and no columns give
    // "[]".
    if (!first) out += ", ";
    first = false;
    entry.value.element_at(index_).write(out);
  }
  out += ']';
}

namespace {

template <class T>
const T& entry_at(const std::vector<T>& list, std::size_t i) {
  if (i >= list.size()) fail_index(list.size(), i);
  return list[i];
}

std::optional<OrderedMap<std::string, bool>> flags_at(const FlagMap& flags, std::size_t i) {
  if (flags.empty()) return std::nullopt;
  OrderedMap<std::string, bool> out;
  out.reserve(flags.size());
  for (const auto& [name, list] : flags) {
    // Each name's list is checked on its own, since a flag list may hold another number of entries
    // than there are samples.
    if (i >= list.size()) fail_index(list.size(), i);
    out.push_unchecked(name, list[i]);
  }
  return out;
}

}  // namespace

std::uint64_t ResultView::count() const { return entry_at(solution_->counts, index_); }

std::optional<double> ResultView::raw_energy() const {
  if (!solution_->raw_energies) return std::nullopt;
  return entry_at(*solution_->raw_energies, index_);
}

std::optional<double> ResultView::obj_value() const {
  if (!solution_->obj_values) return std::nullopt;
  return entry_at(*solution_->obj_values, index_);
}

std::optional<bool> ResultView::feasible() const {
  if (!solution_->feasible) return std::nullopt;
  const FlagList& list = *solution_->feasible;
  if (index_ >= list.size()) fail_index(list.size(), index_);
  // FlagList is std::vector<bool>, whose indexing yields a proxy, hence the cast.
  return static_cast<bool>(list[index_]);
}

std::optional<OrderedMap<std::string, bool>> ResultView::constraints() const {
  return flags_at(solution_->constraints, index_);
}

std::optional<OrderedMap<std::string, bool>> ResultView::variable_bounds() const {
  return flags_at(solution_->variable_bounds, index_);
}

}  // namespace ov
