// Row layout. Column 0 holds the labels; column j + 1 the j-th sample in the
// sample order. Lines are built left to right, each stopping at the first
// cell that would carry its own sum of cell widths past the line length or
// that lies beyond the limit set by an earlier stop, which lowers the limit
// for every later line. The shown columns are then reduced until a line
// with " ..." fits; the label column always stays, overrunning the line
// when the labels alone are too wide.
#include "io/sol/row_layout.h"

#include <algorithm>
#include <vector>

#include "error/internal_failure.h"
#include "io/sol/cells.h"
#include "io/sol/sample_order.h"
#include "io/sol/summary.h"
#include "io/text_util.h"

namespace ov::sol {
namespace {

class Table {
 public:
  Table(std::size_t n, std::uint64_t max_line_len) : n_(n), max_line_len_(max_line_len) {
    widths_.push_back(0);
    limit_ = n + 1;
  }

  std::size_t n() const { return n_; }
  std::size_t limit() const { return limit_; }
  const std::vector<std::size_t>& widths() const { return widths_; }
  // The width recorded for sample column j, if any.
  std::optional<std::size_t> width_of(std::size_t j) const {
    if (j + 1 < widths_.size()) return widths_[j + 1];
    return std::nullopt;
  }
  void widen_labels(std::size_t w) { widths_[0] = std::max(widths_[0], w); }

  // Builds cells j = 0, 1, … with `make(j)` until the line stops. `make`
  // receives j and returns the cell.
  template <class Make>
  std::vector<Cell> build_line(Cell label, Make make) {
    std::vector<Cell> line;
    line.push_back(std::move(label));
    std::uint64_t sum = 0;
    for (std::size_t j = 0; j < n_; ++j) {
      if (j > limit_) break;
      Cell cell = make(j);
      if (sum + cell.width + 1 > max_line_len_) {
        limit_ = std::min(limit_, j);
        break;
      }
      sum += cell.width + 1;
      if (widths_.size() == j + 1) widths_.push_back(0);
      widths_[j + 1] = std::max(widths_[j + 1], cell.width);
      line.push_back(std::move(cell));
    }
    return line;
  }

 private:
  std::size_t n_;
  std::uint64_t max_line_len_;
  std::size_t limit_;
  std::vector<std::size_t> widths_;
};

using Line = std::vector<Cell>;

std::string_view metadata_label(std::string_view label, std::uint64_t max_var_name_len) {
  return text::trim_white_space(text::cut(label, static_cast<std::size_t>(max_var_name_len)));
}

// What every phase reads: the solution, the options and the sample order.
struct Rows {
  const Solution& s;
  const PrintOptions& o;
  std::vector<std::size_t> order;
  std::size_t n;
  std::size_t max_col_len;
};

// One line per shown variable, after every label has widened the label column.
std::vector<Line> variable_lines(const Rows& r, Table& table) {
  const std::size_t v =
      static_cast<std::size_t>(std::min<std::uint64_t>(r.s.samples.size(), r.o.max_lines));
  std::vector<std::string_view> labels;
  labels.reserve(v);
  for (std::size_t c = 0; c < v; ++c) {
    labels.push_back(text::cut(r.s.samples.at_index(c).key, static_cast<std::size_t>(r.o.max_var_name_len)));
    table.widen_labels(text::width(labels.back()));
  }

  std::vector<Line> lines;
  lines.reserve(v);
  for (std::size_t c = 0; c < v; ++c) {
    const SampleColumn& column = r.s.samples.at_index(c).value;
    const ValueList& values = column.values();
    if (values.size() < r.n) fail_index(values.size(), r.n - 1);
    const ColumnKind kind = column.kind();
    lines.push_back(table.build_line(make_cell(std::string(labels[c])), [&](std::size_t j) {
      std::size_t w = std::max(r.max_col_len, table.width_of(j).value_or(min_kind_width(kind)));
      std::string cell = variable_cell(kind, values[r.order[j]], w);
      if (kind != ColumnKind::Binary && kind != ColumnKind::Spin) return make_cell(std::move(cell));
      // A bit or a spin is right-aligned to the width, so that it widens
      // its column to it.
      std::string padded;
      text::pad_right_aligned(padded, cell, cell.size(), w);
      return make_cell(std::move(padded));
    }));
  }
  return lines;
}

// The feasibility line: one-character cells up to the limit the variable
// lines left, without widening any column.
Line feasible_line(const Rows& r, const Table& table, std::string_view label) {
  Line line;
  line.push_back(make_cell(std::string(label)));
  for (std::size_t j = 0; j < r.n && j <= table.limit(); ++j) {
    auto f = entry_held(r.s.feasible, r.order[j]);
    line.push_back({!f ? "?" : *f ? "t" : "f", 1});
  }
  return line;
}

// The four metadata lines: feasible, raw energy, objective value, count.
std::vector<Line> metadata_lines(const Rows& r, Table& table) {
  std::string_view feas_label = metadata_label("feasible", r.o.max_var_name_len);
  std::string_view raw_label = metadata_label("raw energy", r.o.max_var_name_len);
  std::string_view obj_label = metadata_label("objective value", r.o.max_var_name_len);
  std::string_view count_label = metadata_label("count", r.o.max_var_name_len);
  for (std::string_view l : {feas_label, raw_label, obj_label, count_label}) {
    table.widen_labels(text::width(l));
  }

  std::vector<Line> lines;
  lines.push_back(feasible_line(r, table, feas_label));
  auto real_line = [&](std::string_view label, const std::optional<std::vector<double>>& list) {
    return table.build_line(make_cell(std::string(label)), [&](std::size_t j) {
      auto v = entry_held(list, r.order[j]);
      return v ? make_cell(real_cell(*v, r.max_col_len)) : Cell{"?", 1};
    });
  };
  lines.push_back(real_line(raw_label, r.s.raw_energies));
  lines.push_back(real_line(obj_label, r.s.obj_values));
  lines.push_back(table.build_line(make_cell(std::string(count_label)), [&](std::size_t j) {
    std::size_t idx = r.order[j];
    if (idx >= r.s.counts.size()) fail_index(r.s.counts.size(), idx);
    return make_cell(count_cell(r.s.counts[idx], r.max_col_len));
  }));
  return lines;
}

// The columns shown (label column included, at least that one) and the
// width of a line of them, separators counted.
struct Shown {
  std::size_t columns;
  std::uint64_t line_width;
  bool all;
};

Shown shown_columns(const Table& table, std::uint64_t max_line_len) {
  const std::vector<std::size_t>& widths = table.widths();
  auto line_sum = [&](std::size_t columns) {
    std::uint64_t t = columns;
    for (std::size_t k = 0; k < columns && k < widths.size(); ++k) t += widths[k];
    return t;
  };
  std::size_t shown = std::max<std::size_t>(table.limit(), 1);
  std::uint64_t t = line_sum(shown);
  while (shown > 1 && t - 1 > max_line_len - 4) {
    --shown;
    t = line_sum(shown);
  }
  return {shown, t, shown > table.n()};
}

// Writes lines of cells padded to their columns' widths, " ..." after each
// when columns were left out.
class LineWriter {
 public:
  LineWriter(std::string& out, const std::vector<std::size_t>& widths, Shown shown)
      : out_(out), widths_(widths), shown_(shown) {}

  void line(const Line& cells) {
    std::size_t n = std::min({shown_.columns, widths_.size(), cells.size()});
    for (std::size_t k = 0; k < n; ++k) {
      if (k) out_ += ' ';
      text::pad_right_aligned(out_, cells[k].text, cells[k].width, widths_[k]);
    }
    if (!shown_.all) out_ += " ...";
  }
  void lines(const std::vector<Line>& all) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i) out_ += '\n';
      line(all[i]);
    }
  }
  // The rule between the variable and the metadata lines, as wide as a line.
  void rule() {
    std::uint64_t len = shown_.all ? shown_.line_width - 1 : shown_.line_width + 3;
    for (std::uint64_t i = 0; i < len; ++i) out_ += "\u2500";
  }

 private:
  std::string& out_;
  const std::vector<std::size_t>& widths_;
  Shown shown_;
};

// The variable lines, and the metadata lines before or after them.
void write_sections(std::string& out, const Rows& r, LineWriter& w, const std::vector<Line>& var_lines,
                    const std::vector<Line>& meta_lines) {
  const bool more_variables = r.s.samples.size() > r.o.max_lines;
  auto variables = [&] {
    w.lines(var_lines);
    if (more_variables) out += "\n...";
  };
  switch (r.o.show_metadata) {
    case MetadataPosition::Before:
      for (const Line& line : meta_lines) {
        w.line(line);
        out += '\n';
      }
      w.rule();
      out += '\n';
      variables();
      break;
    case MetadataPosition::After:
      variables();
      out += '\n';
      w.rule();
      out += '\n';
      w.lines(meta_lines);
      break;
    case MetadataPosition::Hide:
      variables();
      break;
  }
}

}  // namespace

std::string render_rows(const Solution& s, const PrintOptions& o) {
  const std::size_t n = s.num_samples();
  const Rows r{s, o, sample_order(s), n, static_cast<std::size_t>(o.max_col_len)};
  Table table(n, o.max_line_len);
  const std::vector<Line> var_lines = variable_lines(r, table);
  std::vector<Line> meta_lines;
  if (o.show_metadata != MetadataPosition::Hide) meta_lines = metadata_lines(r, table);

  std::string out;
  LineWriter writer(out, table.widths(), shown_columns(table, o.max_line_len));
  write_sections(out, r, writer, var_lines, meta_lines);
  out += write_summary(s);
  return out;
}

}  // namespace ov::sol
