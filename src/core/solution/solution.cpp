// The solution's columns: adding them through the tolerant conversion,
// removing them, and equality. A failed add leaves the solution untouched:
// the column is built aside and stored only once every value passed.
#include "core/solution/solution.h"

#include <algorithm>

namespace ov {

std::string_view field_name(ValueSource source) {
  return source == ValueSource::Raw ? "raw_energies" : "obj_values";
}

Status Solution::add_checked_column(std::string name, ColumnKind kind, std::span<const double> values,
                                    std::optional<double> tol, ValueList room) {
  SampleColumn column(kind, std::move(room));
  column.mutable_values().reserve(values.size());
  OV_CHECK(column.append_tolerant(values, tol));
  samples.insert(std::move(name), std::move(column));
  return ok_status();
}

Status Solution::add_binary_column(std::string name, std::span<const double> values, std::optional<double> tol,
                                   ValueList room) {
  return add_checked_column(std::move(name), ColumnKind::Binary, values, tol, std::move(room));
}

Status Solution::add_spin_column(std::string name, std::span<const double> values, std::optional<double> tol,
                                 ValueList room) {
  return add_checked_column(std::move(name), ColumnKind::Spin, values, tol, std::move(room));
}

Status Solution::add_integer_column(std::string name, std::span<const double> values, std::optional<double> tol,
                                    ValueList room) {
  return add_checked_column(std::move(name), ColumnKind::Integer, values, tol, std::move(room));
}

void Solution::add_real_column(std::string name, ValueList values) {
  samples.insert(std::move(name), SampleColumn(ColumnKind::Real, std::move(values)));
}

Status Solution::add_var(std::string name, std::span<const double> values, Vtype vtype,
                         std::optional<double> tol) {
  switch (vtype) {
    case Vtype::Binary:
      return add_binary_column(std::move(name), values, tol);
    case Vtype::Spin:
      return add_spin_column(std::move(name), values, tol);
    case Vtype::Integer:
      return add_integer_column(std::move(name), values, tol);
    case Vtype::Real:
      add_real_column(std::move(name), ValueList(values.begin(), values.end()));
      return ok_status();
    case Vtype::InvertedBinary:
      return ok_status();
  }
  return ok_status();
}

void Solution::add_empty_column(std::string name, ColumnKind kind) {
  samples.insert(std::move(name), SampleColumn(kind));
}

std::optional<SampleColumn> Solution::remove_var(std::string_view name) {
  return samples.erase(name);
}

std::vector<std::optional<SampleColumn>> Solution::remove_vars(std::span<const std::string> names) {
  // As `remove_var` of each name in turn (a name given twice finds no column
  // the second time), with the columns closed up in one pass at the end.
  std::vector<std::optional<SampleColumn>> out;
  out.reserve(names.size());
  std::vector<std::uint8_t> marked(samples.size(), 0);
  for (const auto& name : names) {
    auto at = samples.index_of(name);
    if (!at || marked[*at] != 0) {
      out.emplace_back();
      continue;
    }
    marked[*at] = 1;
    out.emplace_back(std::move(samples.at_index(*at).value));
  }
  samples.erase_marked(marked);
  return out;
}

namespace {

// Every name of `left` is in `right` with an identical list; an empty right
// map requires an empty left one (which the loop already implies).
bool flags_match(const FlagMap& left, const FlagMap& right) {
  for (const auto& [name, flags] : left) {
    const FlagList* other = right.find(name);
    if (other == nullptr || *other != flags) return false;
  }
  return true;
}

bool optional_floats_equal(const std::optional<std::vector<double>>& a,
                           const std::optional<std::vector<double>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;  // element-wise float equality: NaN equals nothing
}

}  // namespace

bool Solution::eq(const Solution& other) const {
  if (!flags_match(constraints, other.constraints)) return false;
  if (!flags_match(variable_bounds, other.variable_bounds)) return false;
  static const FlagList kNoFlags;
  if (feasible.value_or(kNoFlags) != other.feasible.value_or(kNoFlags)) return false;
  if (samples.size() != other.samples.size()) return false;
  for (const auto& [name, column] : samples) {
    const SampleColumn* o = other.samples.find(name);
    if (o == nullptr || !(*o == column)) return false;
  }
  if (timing != other.timing) return false;
  if (sense != other.sense) return false;
  if (counts != other.counts) return false;
  return optional_floats_equal(raw_energies, other.raw_energies) &&
         optional_floats_equal(obj_values, other.obj_values);
}

namespace solution {
void not_yet_implemented() { fail("not yet implemented"); }

std::string entries_for(std::string_view list, std::size_t len, std::size_t n) {
  return std::string(list) + " has " + std::to_string(len) + " entries for " + std::to_string(n) + " samples";
}
std::string flags_for(std::string_view name, std::size_t len, std::size_t n) {
  return "flags of '" + std::string(name) + "' have " + std::to_string(len) + " entries for " + std::to_string(n) +
         " samples";
}
}  // namespace solution

}  // namespace ov
