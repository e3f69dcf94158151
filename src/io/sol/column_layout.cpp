// Column layout. The line budget starts with the metadata columns; each
// variable column in column order is built in full (all its shown cells,
// padded to its widest) and kept while the budget allows. The first that
// does not fit is cut: replaced by "..." when that still fits, otherwise
// removed together with the last kept column in favour of "...".
#include "io/sol/column_layout.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "error/internal_failure.h"
#include "io/sol/cells.h"
#include "io/sol/sample_order.h"
#include "io/sol/summary.h"
#include "io/text_util.h"

namespace ov::sol {
namespace {

// One cell and its width, measured once.
struct Cell {
  std::string text;
  std::size_t width;
};

Cell make_cell(std::string text) {
  std::size_t w = text::width(text);
  return {std::move(text), w};
}

// Every cell of `cells` right-aligned to `width`.
void pad_all(std::vector<Cell>& cells, std::size_t width) {
  for (Cell& c : cells) {
    if (c.width < width) {
      c.text.insert(0, width - c.width, ' ');
      c.width = width;
    }
  }
}

std::size_t widest(const std::vector<Cell>& cells, std::size_t floor) {
  for (const Cell& c : cells) floor = std::max(floor, c.width);
  return floor;
}

const std::vector<double>& checked_column(const SampleColumn& column, std::size_t n) {
  if (column.size() < n) fail_index(column.size(), n - 1);
  return column.values();
}

// The cell of one stored value in a variable column.
std::string variable_cell(ColumnKind kind, double value, std::size_t max_col_len) {
  switch (kind) {
    case ColumnKind::Binary:
      return std::string(binary_text(value));
    case ColumnKind::Spin:
      return std::string(spin_text(value));
    case ColumnKind::Integer:
      return int_cell(integer_value(value), max_col_len);
    case ColumnKind::Real:
      return real_cell(value, max_col_len);
  }
  return {};
}

void join_cells(std::string& out, const std::vector<Cell>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ' ';
    out += cells[i].text;
  }
}

// The metadata columns of the shown samples: one list of cells per column.
struct Metadata {
  std::vector<Cell> feas, raw, obj, count;
};

Metadata build_metadata(const Solution& s, std::span<const std::size_t> shown,
                        std::size_t max_col_len) {
  Metadata m;
  std::size_t r = shown.size();
  m.feas.reserve(r);
  for (std::size_t idx : shown) {
    if (!s.feasible) {
      m.feas.push_back({"   ?", 4});
    } else {
      if (idx >= s.feasible->size()) fail_index(s.feasible->size(), idx);
      m.feas.push_back({(*s.feasible)[idx] ? "   t" : "   f", 4});
    }
  }
  auto reals = [&](const std::optional<std::vector<double>>& list, std::vector<Cell>& cells) {
    auto values = gather_optional_by_order(shown, list);
    cells.reserve(r);
    for (const auto& v : values) cells.push_back(v ? make_cell(real_cell(*v, max_col_len)) : Cell{"?", 1});
    pad_all(cells, widest(cells, 3));
  };
  reals(s.raw_energies, m.raw);
  reals(s.obj_values, m.obj);
  m.count.reserve(r);
  for (std::uint64_t c : gather_by_order(shown, s.counts)) {
    m.count.push_back(make_cell(count_cell(c, max_col_len)));
  }
  pad_all(m.count, widest(m.count, 5));
  return m;
}

}  // namespace

std::string render_columns(const Solution& s, const PrintOptions& o) {
  const std::size_t n = s.num_samples();
  const std::vector<std::size_t> order = sample_order(s);
  const std::size_t r = static_cast<std::size_t>(std::min<std::uint64_t>(o.max_lines, n));
  const std::span<const std::size_t> shown(order.data(), r);
  const bool with_meta = o.show_metadata != MetadataPosition::Hide;
  const std::size_t max_col_len = static_cast<std::size_t>(o.max_col_len);

  Metadata meta;
  std::size_t w_raw = 3, w_obj = 3, w_count = 5;
  std::uint64_t budget = 0;
  if (with_meta) {
    meta = build_metadata(s, shown, max_col_len);
    w_raw = widest(meta.raw, 3);
    w_obj = widest(meta.obj, 3);
    w_count = widest(meta.count, 5);
    budget = w_raw + w_obj + w_count + 9;
  }

  // Variable columns: the cells of each line, and per kept column its width
  // (none for the "..." column) and name.
  std::vector<std::vector<Cell>> lines(r);
  std::vector<std::optional<std::size_t>> widths;
  std::vector<std::string_view> names;
  std::size_t header_columns = 0;
  bool cut = false;
  std::vector<Cell> cells;
  for (const auto& [name, column] : s.samples) {
    const std::vector<double>& values = checked_column(column, n);
    std::size_t w = std::min<std::size_t>(text::width(name), max_col_len);
    if (column.kind() != ColumnKind::Binary) w = std::max(w, min_kind_width(column.kind()));
    cells.clear();
    for (std::size_t idx : shown) {
      cells.push_back(make_cell(variable_cell(column.kind(), values[idx], max_col_len)));
    }
    w = widest(cells, w);
    pad_all(cells, w);
    for (std::size_t i = 0; i < r; ++i) lines[i].push_back(std::move(cells[i]));

    if (budget + w + 1 <= o.max_line_len) {
      widths.push_back(w);
      names.push_back(name);
      budget += w + 1;
      continue;
    }
    std::size_t kept = widths.size();
    if (budget + 4 <= o.max_line_len) {
      for (auto& line : lines) line.back() = {"...", 3};
      widths.push_back(std::nullopt);
      names.push_back(name);
      header_columns = kept + 1;
    } else {
      for (auto& line : lines) {
        line.pop_back();
        if (kept > 0 && !line.empty()) line.pop_back();
        line.push_back({"...", 3});
      }
      if (kept > 0) {
        widths.back() = std::nullopt;
      } else {
        widths.push_back(std::nullopt);
        names.push_back(name);
      }
      header_columns = kept;
    }
    cut = true;
    break;
  }
  if (!cut) header_columns = widths.size();

  std::vector<Cell> var_headers;
  for (std::size_t c = 0; c < header_columns; ++c) {
    if (!widths[c]) {
      var_headers.push_back({"   ", 3});
      continue;
    }
    std::string head;
    std::string_view cut_name = text::cut(names[c], *widths[c]);
    text::pad_right_aligned(head, cut_name, *widths[c]);
    var_headers.push_back(make_cell(std::move(head)));
  }
  std::vector<Cell> meta_headers;
  if (with_meta) {
    auto head = [](std::string_view label, std::size_t width) {
      std::string h;
      text::pad_right_aligned(h, label, label.size(), width);
      return make_cell(std::move(h));
    };
    meta_headers = {head("feas", 4), head("raw", w_raw), head("obj", w_obj),
                    head("count", w_count)};
  }

  std::string out;
  std::vector<Cell> header;
  switch (o.show_metadata) {
    case MetadataPosition::Before:
      header = meta_headers;
      header.push_back({"\u2502", 1});
      header.insert(header.end(), var_headers.begin(), var_headers.end());
      break;
    case MetadataPosition::After:
      header = var_headers;
      header.push_back({"\u2502", 1});
      header.insert(header.end(), meta_headers.begin(), meta_headers.end());
      break;
    case MetadataPosition::Hide:
      header = var_headers;
      break;
  }
  join_cells(out, header);

  for (std::size_t i = 0; i < r; ++i) {
    out += '\n';
    std::vector<Cell> meta_cells;
    if (with_meta) meta_cells = {meta.feas[i], meta.raw[i], meta.obj[i], meta.count[i]};
    switch (o.show_metadata) {
      case MetadataPosition::Before:
        join_cells(out, meta_cells);
        out += " \u2502 ";
        join_cells(out, lines[i]);
        break;
      case MetadataPosition::After:
        join_cells(out, lines[i]);
        out += " \u2502 ";
        join_cells(out, meta_cells);
        break;
      case MetadataPosition::Hide:
        join_cells(out, lines[i]);
        break;
    }
  }
  if (!s.samples.empty() && r < n) out += "\n...";
  out += write_summary(s);
  return out;
}

}  // namespace ov::sol
