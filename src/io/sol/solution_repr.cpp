// Solution repr. The per-sample lists are written in sample index order, not
// in the tables' best-first order; the constraint flags come in the flag
// map's own order.
#include "io/sol/solution_repr.h"

#include <span>

#include "error/error.h"
#include "io/number_forms.h"
#include "io/sol/summary.h"

namespace ov::sol {
namespace {

// Writes a bracketed list with ", " between entries; an empty span yields "[]".
void write_debug_floats(std::string& out, std::span<const double> values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    write_debug_number(out, values[i]);
  }
  out += ']';
}

// Flags come out as lowercase true and false here, while the plain repr's flag_texts give True and
// False.
void write_debug_flags(std::string& out, const FlagList& flags) {
  out += '[';
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (i) out += ", ";
    out += flags[i] ? "true" : "false";
  }
  out += ']';
}

// Entries follow the map's iteration order; `first` keeps the separator off the first entry, so an
// empty map yields "{}".
void write_debug_flag_map(std::string& out, const FlagMap& map) {
  out += '{';
  bool first = true;
  for (const auto& [name, flags] : map) {
    if (!first) out += ", ";
    first = false;
    write_debug_string(out, name);
    out += ": ";
    write_debug_flags(out, flags);
  }
  out += '}';
}

// Wraps whatever `write_value` appends in Some(…), or writes None alone when the optional is
// empty.
template <class T, class F>
void write_debug_optional(std::string& out, const std::optional<T>& value, F write_value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  write_value(out, *value);
  out += ')';
}

void write_debug_time(std::string& out, const SystemTime& t) {
  out += "SystemTime { secs: ";
  write_integer(out, t.secs);
  out += ", nanos: ";
  // nanos is cast to std::uint64_t so that write_integer takes it.
  write_integer(out, static_cast<std::uint64_t>(t.nanos));
  out += " }";
}

// The structural text of the reserved mode.
void write_structure(const Solution& s, std::string& out) {
  out += "Solution { samples: {";
  bool first = true;
  for (const auto& [name, column] : s.samples) {
    if (!first) out += ", ";
    first = false;
    write_debug_string(out, name);
    out += ": SampleColumn { kind: ";
    std::string_view kind = kind_name(column.kind());
    // Shifts the first character from lowercase to uppercase by its ASCII offset and copies the
    // rest, so a kind name such as "spin" is written as "Spin".
    out += static_cast<char>(kind[0] - 'a' + 'A');
    out += kind.substr(1);
    out += ", values: ";
    write_debug_floats(out, column.values());
    out += " }";
  }
  // The counts list is not optional and is written in full; the three optional per-sample lists
  // below go through None or Some(…).
  out += "}, counts: [";
  for (std::size_t i = 0; i < s.counts.size(); ++i) {
    if (i) out += ", ";
    write_integer(out, s.counts[i]);
  }
  out += "], raw_energies: ";
  write_debug_optional(out, s.raw_energies, write_debug_floats);
  out += ", obj_values: ";
  write_debug_optional(out, s.obj_values, write_debug_floats);
  out += ", feasible: ";
  write_debug_optional(out, s.feasible, write_debug_flags);
  out += ", constraints: ";
  write_debug_flag_map(out, s.constraints);
  out += ", variable_bounds: ";
  write_debug_flag_map(out, s.variable_bounds);
  out += ", timing: ";
  write_debug_optional(out, s.timing, [](std::string& o, const Timing& t) {
    o += "Timing { start: ";
    write_debug_time(o, t.start);
    o += ", end: ";
    write_debug_time(o, t.end);
    o += ", qpu: ";
    write_debug_optional(o, t.qpu, [](std::string& oo, double q) { write_debug_number(oo, q); });
    o += " }";
  });
  out += ", sense: ";
  out += s.sense == Sense::Min ? "Min" : "Max";
  out += " }";
}

}  // namespace

void fmt_solution_repr(const Solution& solution, const FormatMode& mode, std::string& out) {
  // Reserved mode writes the structural text and returns at once; every other mode builds the
  // Solution(...) line below.
  if (mode.is_reserved()) {
    write_structure(solution, out);
    return;
  }
  // The per-sample texts cover samples 0 .. n-1, while counts, obj_values, raw_energies and
  // feasible are written from their own lists at whatever length they have.
  std::size_t n = solution.num_samples();
  out += "Solution(samples=";
  write_list(out, sample_texts(solution, 0, n));
  out += ", obj_values=";
  if (solution.obj_values) {
    write_list(out, number_texts(*solution.obj_values));
  } else {
    out += "None";
  }
  out += ", raw_energies=";
  if (solution.raw_energies) {
    write_list(out, number_texts(*solution.raw_energies));
  } else {
    out += "None";
  }
  out += ", counts=[";
  for (std::size_t i = 0; i < solution.counts.size(); ++i) {
    if (i) out += ", ";
    write_integer(out, solution.counts[i]);
  }
  out += "], constraints=";
  // An empty constraint map gives "[]" rather than n empty "{}" maps; with any constraint, each
  // sample gets one map, and a flag list shorter than n is an internal failure.
  if (solution.constraints.empty()) {
    out += "[]";
  } else {
    write_list(out, constraint_flag_maps(solution, 0, n));
  }
  out += ", variable_bounds=";
  if (solution.variable_bounds.empty()) {
    out += "[]";
  } else {
    // bound_flag_lists needs a variable_bounds entry for every column; a column without one is an
    // internal failure.
    write_list(out, bound_flag_lists(solution, 0, n));
  }
  out += ", feasible=";
  if (solution.feasible) {
    write_list(out, flag_texts(*solution.feasible));
  } else {
    out += "None";
  }
  out += ", runtime=";
  if (!solution.timing) {
    out += "None";
  } else if (auto total = solution.timing->total(); total.ok()) {
    write_number(out, total->as_secs_f64());
  } else {
    total.error().write_message(out);
  }
  out += ", n_samples=";
  // n_samples is the total count over all samples, not n, the number of unique samples.
  write_integer(out, solution.total_count());
  out += ", variable_names=[";
  bool first = true;
  // Column names are appended as they are, without the quoting write_debug_string gives them in
  // reserved mode.
  for (const auto& column : solution.samples) {
    if (!first) out += ", ";
    first = false;
    out += column.key;
  }
  out += "], sense=";
  out += to_text(solution.sense);
  out += ')';
}

}  // namespace ov::sol
