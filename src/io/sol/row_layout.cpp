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

struct Cell {
  std::string text;
  std::size_t width;
};

Cell make_cell(std::string text) {
  std::size_t w = text::width(text);
  return {std::move(text), w};
}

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

std::string_view metadata_label(std::string_view label, std::uint64_t max_var_name_len) {
  return text::trim_white_space(text::cut(label, static_cast<std::size_t>(max_var_name_len)));
}

}  // namespace

std::string render_rows(const Solution& s, const PrintOptions& o) {
  const std::size_t n = s.num_samples();
  const std::vector<std::size_t> order = sample_order(s);
  const std::size_t max_col_len = static_cast<std::size_t>(o.max_col_len);
  const std::size_t v =
      static_cast<std::size_t>(std::min<std::uint64_t>(s.samples.size(), o.max_lines));
  const bool with_meta = o.show_metadata != MetadataPosition::Hide;
  Table table(n, o.max_line_len);

  std::vector<std::string_view> labels;
  labels.reserve(v);
  for (std::size_t c = 0; c < v; ++c) {
    labels.push_back(text::cut(s.samples.at_index(c).key, static_cast<std::size_t>(o.max_var_name_len)));
    table.widen_labels(text::width(labels.back()));
  }

  std::vector<std::vector<Cell>> var_lines;
  var_lines.reserve(v);
  for (std::size_t c = 0; c < v; ++c) {
    const SampleColumn& column = s.samples.at_index(c).value;
    const std::vector<double>& values = column.values();
    if (values.size() < n) fail_index(values.size(), n - 1);
    const ColumnKind kind = column.kind();
    var_lines.push_back(table.build_line(make_cell(std::string(labels[c])), [&](std::size_t j) {
      std::size_t w = std::max(max_col_len, table.width_of(j).value_or(min_kind_width(kind)));
      double value = values[order[j]];
      std::string cell;
      switch (kind) {
        case ColumnKind::Binary:
          text::pad_right_aligned(cell, binary_text(value), 1, w);
          break;
        case ColumnKind::Spin: {
          std::string_view t = spin_text(value);
          text::pad_right_aligned(cell, t, t.size(), w);
          break;
        }
        case ColumnKind::Integer:
          cell = int_cell(integer_value(value), w);
          break;
        case ColumnKind::Real:
          cell = real_cell(value, w);
          break;
      }
      return make_cell(std::move(cell));
    }));
  }

  std::vector<std::vector<Cell>> meta_lines;
  if (with_meta) {
    std::string_view feas_label = metadata_label("feasible", o.max_var_name_len);
    std::string_view raw_label = metadata_label("raw energy", o.max_var_name_len);
    std::string_view obj_label = metadata_label("objective value", o.max_var_name_len);
    std::string_view count_label = metadata_label("count", o.max_var_name_len);
    for (std::string_view l : {feas_label, raw_label, obj_label, count_label}) {
      table.widen_labels(text::width(l));
    }

    std::vector<Cell> feasible;
    feasible.push_back(make_cell(std::string(feas_label)));
    for (std::size_t j = 0; j < n && j <= table.limit(); ++j) {
      if (!s.feasible) {
        feasible.push_back({"?", 1});
        continue;
      }
      std::size_t idx = order[j];
      if (idx >= s.feasible->size()) fail_index(s.feasible->size(), idx);
      feasible.push_back({(*s.feasible)[idx] ? "t" : "f", 1});
    }
    meta_lines.push_back(std::move(feasible));

    auto real_line = [&](std::string_view label, const std::optional<std::vector<double>>& list) {
      return table.build_line(make_cell(std::string(label)), [&](std::size_t j) {
        if (!list) return Cell{"?", 1};
        std::size_t idx = order[j];
        if (idx >= list->size()) fail_index(list->size(), idx);
        return make_cell(real_cell((*list)[idx], max_col_len));
      });
    };
    meta_lines.push_back(real_line(raw_label, s.raw_energies));
    meta_lines.push_back(real_line(obj_label, s.obj_values));
    meta_lines.push_back(table.build_line(make_cell(std::string(count_label)), [&](std::size_t j) {
      std::size_t idx = order[j];
      if (idx >= s.counts.size()) fail_index(s.counts.size(), idx);
      return make_cell(count_cell(s.counts[idx], max_col_len));
    }));
  }

  // Columns shown, label column included; at least the label column.
  const std::vector<std::size_t>& widths = table.widths();
  std::size_t shown = std::max<std::size_t>(table.limit(), 1);
  auto line_sum = [&](std::size_t columns) {
    std::uint64_t t = columns;
    for (std::size_t k = 0; k < columns && k < widths.size(); ++k) t += widths[k];
    return t;
  };
  std::uint64_t t = line_sum(shown);
  while (shown > 1 && t - 1 > o.max_line_len - 4) {
    --shown;
    t = line_sum(shown);
  }
  const bool all_shown = shown > n;

  auto write_line = [&](std::string& out, const std::vector<Cell>& line) {
    std::size_t cells = std::min({shown, widths.size(), line.size()});
    for (std::size_t k = 0; k < cells; ++k) {
      if (k) out += ' ';
      text::pad_right_aligned(out, line[k].text, line[k].width, widths[k]);
    }
    if (!all_shown) out += " ...";
  };
  auto write_lines = [&](std::string& out, const std::vector<std::vector<Cell>>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) out += '\n';
      write_line(out, lines[i]);
    }
  };
  std::string rule;
  std::uint64_t rule_len = all_shown ? t - 1 : t + 3;
  for (std::uint64_t i = 0; i < rule_len; ++i) rule += "\u2500";
  const bool more_variables = s.samples.size() > o.max_lines;

  std::string out;
  switch (o.show_metadata) {
    case MetadataPosition::Before:
      for (const auto& line : meta_lines) {
        write_line(out, line);
        out += '\n';
      }
      out += rule;
      out += '\n';
      write_lines(out, var_lines);
      if (more_variables) out += "\n...";
      break;
    case MetadataPosition::After:
      write_lines(out, var_lines);
      if (more_variables) out += "\n...";
      out += '\n';
      out += rule;
      out += '\n';
      write_lines(out, meta_lines);
      break;
    case MetadataPosition::Hide:
      write_lines(out, var_lines);
      if (more_variables) out += "\n...";
      break;
  }
  out += write_summary(s);
  return out;
}

}  // namespace ov::sol
