// Building solutions out of other solutions: merging several into one,
// filtering by a mask and cutting out one sample. All build a new value and
// leave their inputs as they were; a failed merge returns only its error.
//
// A merged flag name is kept only when every merged solution carries it:
// extending some names and not others would leave flag lists shorter than
// the samples, or attribute one solution's flags to another's samples.
#include <algorithm>

#include "core/solution/solution.h"

namespace ov {
namespace {

std::vector<std::string> sorted_names(const Solution& s) {
  std::vector<std::string> names = s.variable_names();
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the names both maps hold, with `add`'s flags appended.
void merge_flags(FlagMap& into, const FlagMap& add) {
  std::vector<std::string> dropped;
  for (auto& [name, flags] : into) {
    const FlagList* more = add.find(name);
    if (more == nullptr) {
      dropped.push_back(name);
    } else {
      flags.insert(flags.end(), more->begin(), more->end());
    }
  }
  for (const auto& name : dropped) into.erase(name);
}

template <class T>
void merge_optional(std::optional<std::vector<T>>& into, const std::optional<std::vector<T>>& add) {
  if (!add) {
    into.reset();
  } else if (into) {
    into->insert(into->end(), add->begin(), add->end());
  }
}

void merge_timing(std::optional<Timing>& into, const std::optional<Timing>& add) {
  if (!add) {
    into.reset();
    return;
  }
  if (!into) return;
  into->start = std::min(into->start, add->start);
  into->end = std::max(into->end, add->end);
  if (into->qpu && add->qpu) {
    into->qpu = *add->qpu + *into->qpu;
  } else if (add->qpu) {
    into->qpu = add->qpu;
  }
}

// Appends `from`'s values as typed values, as `to_typed_values` and `push`
// would one by one, without building them: every value is first read
// through its kind's range check (a stored float out of range is an internal
// failure before anything is appended), then a kind mismatch is `Dtype`
// naming `from`'s kind. The values are converted straight into their room,
// which is taken back when one fails.
Status append_typed(SampleColumn& to, const SampleColumn& from) {
  const ValueList& src = from.values();
  if (to.kind() != from.kind()) {
    for (double x : src) {
      if (!typed_value(from.kind(), x)) fail_missing_value();
    }
    return Error(ErrorKind::Dtype, std::string(kind_name(from.kind())));
  }
  ValueList& dst = to.mutable_values(to.size() + src.size());
  const std::size_t before = dst.size();
  double* out = append_uninitialized(dst, src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    auto v = typed_value(from.kind(), src[i]);
    if (!v) {
      dst.resize(before);
      fail_missing_value();
    }
    out[i] = v->as_f64();
  }
  return ok_status();
}

Error unaligned(std::string text) {
  return Error(ErrorKind::UnsupportedOperation, text + "; solutions are merged only with one entry per sample");
}

template <class List>
Status check_list(std::string_view what, const std::optional<List>& mine, const std::optional<List>& other,
                  std::size_t n) {
  if (mine && other && mine->size() != n) return unaligned(solution::entries_for(what, mine->size(), n));
  return ok_status();
}

Status check_flags(const FlagMap& mine, const FlagMap& other, std::size_t n) {
  for (const auto& [name, flags] : mine) {
    if (flags.size() != n && other.contains(name)) return unaligned(solution::flags_for(name, flags.size(), n));
  }
  return ok_status();
}

// The lists of `side` that `other` holds as well are concatenated, so each
// must hold one entry per sample, or its entries would be paired with other
// samples (the setters take lists of any length). Without columns there are
// no samples to pair them with: such lists are concatenated as they are.
Status check_aligned(const Solution& side, const Solution& other) {
  if (side.samples.empty()) return ok_status();
  const std::size_t n = side.num_samples();
  OV_CHECK(check_list("obj_values", side.obj_values, other.obj_values, n));
  OV_CHECK(check_list("raw_energies", side.raw_energies, other.raw_energies, n));
  OV_CHECK(check_list("feasible", side.feasible, other.feasible, n));
  OV_CHECK(check_flags(side.constraints, other.constraints, n));
  return check_flags(side.variable_bounds, other.variable_bounds, n);
}

Status merge_into(Solution& r, const Solution& s, Sense first_sense) {
  if (s.sense != first_sense) {
    return Error(ErrorKind::UnsupportedOperation, "solutions with different sense cannot be merged.");
  }
  if (sorted_names(r) != sorted_names(s)) {
    return Error(ErrorKind::UnsupportedOperation,
                 "solutions with different variables cannot be merged.");
  }
  // `r` is the first solution, or aligned by the merges before.
  OV_CHECK(check_aligned(r, s));
  OV_CHECK(check_aligned(s, r));
  for (const auto& [name, column] : s.samples) {
    if (column.empty()) continue;
    SampleColumn* target = r.samples.find(name);
    if (target == nullptr) fail_missing_key();
    OV_CHECK(append_typed(*target, column));
  }
  merge_flags(r.constraints, s.constraints);
  merge_flags(r.variable_bounds, s.variable_bounds);
  r.counts.insert(r.counts.end(), s.counts.begin(), s.counts.end());
  merge_optional(r.raw_energies, s.raw_energies);
  merge_optional(r.obj_values, s.obj_values);
  if (!s.feasible) {
    r.feasible.reset();
  } else if (r.feasible) {
    r.feasible->insert(r.feasible->end(), s.feasible->begin(), s.feasible->end());
  }
  merge_timing(r.timing, s.timing);
  return ok_status();
}

// A filter's mask and how many of its entries are true, counted once for
// every list it filters: each kept list then takes its room in one
// allocation instead of growing a value at a time (solution_regression_bench R4).
struct Mask {
  std::span<const bool> keep;
  std::size_t kept;
};

// How many entries of a list of `size` the mask keeps (the setters take
// lists of any length: a short one counts its own).
std::size_t kept_of(const Mask& mask, std::size_t size) {
  if (size >= mask.keep.size()) return mask.kept;
  return static_cast<std::size_t>(std::count(mask.keep.begin(), mask.keep.begin() + size, true));
}

template <class List>
List keep_masked(const List& list, const Mask& mask) {
  List out;
  out.reserve(kept_of(mask, list.size()));
  const std::size_t m = std::min(list.size(), mask.keep.size());
  for (std::size_t i = 0; i < m; ++i) {
    if (mask.keep[i]) out.push_back(list[i]);
  }
  return out;
}

// The same for a column's values, written in place.
ValueList keep_masked(const ValueList& list, const Mask& mask) {
  ValueList out;
  double* at = append_uninitialized(out, kept_of(mask, list.size()));
  const std::size_t m = std::min(list.size(), mask.keep.size());
  for (std::size_t i = 0; i < m; ++i) {
    if (mask.keep[i]) *at++ = list[i];
  }
  return out;
}

FlagMap filter_flags(const FlagMap& flags, const Mask& mask) {
  FlagMap out;
  out.reserve(flags.size());
  for (const auto& [name, list] : flags) out.push_unchecked(name, keep_masked(list, mask));
  return out;
}

template <class T>
const T& entry_at(const std::vector<T>& list, std::size_t i) {
  if (i >= list.size()) fail_index(list.size(), i);
  return list[i];
}

// Entry i of a list that may end before it (the setters take any length):
// a list that does not reach i is absent from a one-sample solution.
template <class List>
std::optional<List> single_entry(const std::optional<List>& list, std::size_t i) {
  if (!list || i >= list->size()) return std::nullopt;
  return List{(*list)[i]};
}

FlagMap single_flags(const FlagMap& flags, std::size_t i) {
  FlagMap out;
  out.reserve(flags.size());
  for (const auto& [name, list] : flags) {
    if (i < list.size()) out.push_unchecked(name, FlagList{list[i]});
  }
  return out;
}

}  // namespace

Result<Solution> Solution::from_many(std::span<const Solution* const> solutions, bool evaluated_after) {
  if (solutions.empty()) return Solution(Sense::Min);
  Solution r = solutions[0]->clone();
  if (evaluated_after) {
    // Absent in the result, so no later solution's lists are merged either.
    r.obj_values.reset();
    r.feasible.reset();
    r.constraints = FlagMap();
    r.variable_bounds = FlagMap();
  }
  Sense first_sense = solutions[0]->sense;
  for (std::size_t k = 1; k < solutions.size(); ++k) {
    OV_CHECK(merge_into(r, *solutions[k], first_sense));
  }
  // Names the first solution lacked were never added, so every kept flag
  // list covers all merged samples.
  OV_CHECK(r.aggregate());
  return r;
}

Result<Solution> Solution::filter(std::span<const bool> mask) const {
  if (mask.size() != num_samples()) {
    return Error(ErrorKind::Computation, "The mask's length does not match the number of samples");
  }
  const Mask kept{mask, static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true))};
  Solution out(sense);
  out.samples.reserve(samples.size());
  for (const auto& [name, column] : samples) {
    out.samples.push_unchecked(name, SampleColumn(column.kind(), keep_masked(column.values(), kept)));
  }
  out.counts = keep_masked(counts, kept);
  if (raw_energies) out.raw_energies = keep_masked(*raw_energies, kept);
  if (obj_values) out.obj_values = keep_masked(*obj_values, kept);
  if (feasible) out.feasible = keep_masked(*feasible, kept);
  out.constraints = filter_flags(constraints, kept);
  out.variable_bounds = filter_flags(variable_bounds, kept);
  out.timing = timing;
  return out;
}

Solution Solution::single_sample(std::size_t i) const {
  Solution out(sense);
  out.samples.reserve(samples.size());
  for (const auto& [name, column] : samples) out.samples.push_unchecked(name, column.single_at(i));
  out.counts = {entry_at(counts, i)};
  out.raw_energies = single_entry(raw_energies, i);
  out.obj_values = single_entry(obj_values, i);
  out.feasible = single_entry(feasible, i);
  out.constraints = single_flags(constraints, i);
  out.variable_bounds = single_flags(variable_bounds, i);
  out.timing = timing;
  return out;
}

}  // namespace ov
