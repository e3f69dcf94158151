// Summary lines and value texts. Every per-sample read is checked against
// its list's length; the solution keeps its lists complete, so a short one
// is a broken invariant and an internal failure, never a read past the end.
#include "io/sol/summary.h"

#include "error/internal_failure.h"
#include "io/number_forms.h"

namespace ov::sol {
namespace {

std::string_view flag_text(bool flag) { return flag ? "True" : "False"; }

// Checked read: an index at or past the list's end raises fail_index with the length and the index
// instead of reading past it.
bool flag_at(const FlagList& flags, std::size_t i) {
  if (i >= flags.size()) fail_index(flags.size(), i);
  return flags[i];
}

}  // namespace

// Opens with two line breaks so the summary can follow straight after a table's last line, which
// the tables end without a line break.
std::string write_summary(const Solution& solution) {
  std::string out;
  out += "\n\nTotal samples: ";
  write_integer(out, solution.total_count());
  out += "\nUnique samples: ";
  write_integer(out, static_cast<std::uint64_t>(solution.num_samples()));
  out += "\nTotal variables: ";
  write_integer(out, static_cast<std::uint64_t>(solution.samples.size()));
  if (solution.timing) {
    out += "\n\nTiming:\nTotal: ";
    auto total = solution.timing->total();
    // Here a total that cannot be computed prints as 0 seconds, where the repr writes the error's
    // message instead.
    write_number(out, total.ok() ? total->as_secs_f64() : 0.0);
    out += 's';
    // The QPU line appears only when the timing holds a qpu figure, and always below the total.
    if (solution.timing->qpu) {
      out += "\nQPU: ";
      write_number(out, *solution.timing->qpu);
      out += 's';
    }
  }
  return out;
}

std::vector<std::string> flag_texts(const FlagList& flags) {
  std::vector<std::string> out;
  out.reserve(flags.size());
  for (bool f : flags) out.emplace_back(flag_text(f));
  return out;
}

std::vector<std::string> number_texts(const std::vector<double>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(number_text(v));
  return out;
}

std::vector<std::string> sample_texts(const Solution& solution, std::size_t begin,
                                      std::size_t end) {
  std::vector<std::string> out;
  // The range is half-open; when end is not past begin the reserve is zero and no text is built.
  out.reserve(end > begin ? end - begin : 0);
  for (std::size_t i = begin; i < end; ++i) {
    std::string text;
    SampleView(solution, i).fmt_values(text);
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> bound_flag_lists(const Solution& solution, std::size_t begin,
                                          std::size_t end) {
  // Look every column's flags up once, not once per sample.
  std::vector<const FlagList*> lists;
  lists.reserve(solution.samples.size());
  for (const auto& column : solution.samples) {
    const FlagList* flags = solution.variable_bounds.find(column.key);
    // A column missing from variable_bounds fails at once, before any sample text is built.
    if (flags == nullptr) fail("no entry found for key");
    lists.push_back(flags);
  }
  std::vector<std::string> out;
  out.reserve(end > begin ? end - begin : 0);
  // Each sample yields one bracketed list with one flag per column, in the columns' order.
  for (std::size_t i = begin; i < end; ++i) {
    std::string text = "[";
    for (std::size_t c = 0; c < lists.size(); ++c) {
      if (c) text += ", ";
      text += flag_text(flag_at(*lists[c], i));
    }
    text += ']';
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> constraint_flag_maps(const Solution& solution, std::size_t begin,
                                              std::size_t end) {
  std::vector<std::string> out;
  out.reserve(end > begin ? end - begin : 0);
  for (std::size_t i = begin; i < end; ++i) {
    std::string text = "{";
    bool first = true;
    // Constraint names go in as they are, in the map's order; each flag read is checked, so a list
    // shorter than end fails.
    for (const auto& [name, flags] : solution.constraints) {
      if (!first) text += ", ";
      first = false;
      text += name;
      text += ": ";
      text += flag_text(flag_at(flags, i));
    }
    text += '}';
    out.push_back(std::move(text));
  }
  return out;
}

// Joins already formatted texts with ", " inside brackets; an empty vector gives "[]".
void write_list(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += texts[i];
  }
  out += ']';
}

}  // namespace ov::sol
