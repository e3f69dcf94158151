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

const ValueList& checked_column(const SampleColumn& column, std::size_t n) {
  if (column.size() < n) fail_index(column.size(), n - 1);
  return column.values();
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
    auto f = entry_held(s.feasible, idx);
    m.feas.push_back({!f ? "   ?" : *f ? "   t" : "   f", 4});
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

// The metadata columns and their widths; `budget` is the room they take
// on a line (none when hidden).
struct MetaColumns {
  Metadata cells;
  std::size_t w_raw = 3, w_obj = 3, w_count = 5;
  std::uint64_t budget = 0;
};

MetaColumns metadata_columns(const Solution& s, std::span<const std::size_t> shown, std::size_t max_col_len) {
  MetaColumns m;
  m.cells = build_metadata(s, shown, max_col_len);
  m.w_raw = widest(m.cells.raw, 3);
  m.w_obj = widest(m.cells.obj, 3);
  m.w_count = widest(m.cells.count, 5);
  m.budget = m.w_raw + m.w_obj + m.w_count + 9;
  return m;
}

// The variable columns: the cells of each shown sample's line, and per kept
// column its width (none for the "..." column) and name; the header has
// `header_columns` of them.
struct VarColumns {
  std::vector<std::vector<Cell>> lines;
  std::vector<std::optional<std::size_t>> widths;
  std::vector<std::string_view> names;
  std::size_t header_columns = 0;
};

// One variable column in full: its cells padded to its width, which it returns.
std::size_t column_cells(std::string_view name, const SampleColumn& column, const ValueList& values,
                         std::span<const std::size_t> shown, std::size_t max_col_len, std::vector<Cell>& cells) {
  std::size_t w = std::min<std::size_t>(text::width(name), max_col_len);
  if (column.kind() != ColumnKind::Binary) w = std::max(w, min_kind_width(column.kind()));
  cells.clear();
  for (std::size_t idx : shown) {
    cells.push_back(make_cell(variable_cell(column.kind(), values[idx], max_col_len)));
  }
  w = widest(cells, w);
  pad_all(cells, w);
  return w;
}

// The first column that does not fit, just appended to every line: it
// becomes "..." when that fits, otherwise it goes with the last kept
// column and "..." takes their place.
void cut_at(VarColumns& v, std::string_view name, std::uint64_t budget, std::uint64_t max_line_len) {
  std::size_t kept = v.widths.size();
  if (budget + 4 <= max_line_len) {
    for (auto& line : v.lines) line.back() = {"...", 3};
    v.widths.push_back(std::nullopt);
    v.names.push_back(name);
    v.header_columns = kept + 1;
    return;
  }
  for (auto& line : v.lines) {
    line.pop_back();
    if (kept > 0 && !line.empty()) line.pop_back();
    line.push_back({"...", 3});
  }
  if (kept > 0) {
    v.widths.back() = std::nullopt;
  } else {
    v.widths.push_back(std::nullopt);
    v.names.push_back(name);
  }
  v.header_columns = kept;
}

VarColumns variable_columns(const Solution& s, std::span<const std::size_t> shown, std::size_t n,
                            std::size_t max_col_len, std::uint64_t budget, std::uint64_t max_line_len) {
  VarColumns v;
  v.lines.resize(shown.size());
  std::vector<Cell> cells;
  for (const auto& [name, column] : s.samples) {
    const ValueList& values = checked_column(column, n);
    std::size_t w = column_cells(name, column, values, shown, max_col_len, cells);
    for (std::size_t i = 0; i < shown.size(); ++i) v.lines[i].push_back(std::move(cells[i]));
    if (budget + w + 1 > max_line_len) {
      cut_at(v, name, budget, max_line_len);
      return v;
    }
    v.widths.push_back(w);
    v.names.push_back(name);
    budget += w + 1;
  }
  v.header_columns = v.widths.size();
  return v;
}

std::vector<Cell> variable_headers(const VarColumns& v) {
  std::vector<Cell> headers;
  for (std::size_t c = 0; c < v.header_columns; ++c) {
    if (!v.widths[c]) {
      headers.push_back({"   ", 3});
      continue;
    }
    std::string head;
    std::string_view cut_name = text::cut(v.names[c], *v.widths[c]);
    text::pad_right_aligned(head, cut_name, *v.widths[c]);
    headers.push_back(make_cell(std::move(head)));
  }
  return headers;
}

std::vector<Cell> metadata_headers(const MetaColumns& m) {
  auto head = [](std::string_view label, std::size_t width) {
    std::string h;
    text::pad_right_aligned(h, label, label.size(), width);
    return make_cell(std::move(h));
  };
  return {head("feas", 4), head("raw", m.w_raw), head("obj", m.w_obj), head("count", m.w_count)};
}

// `first`, the separator and `second`, joined by single spaces.
void join_around_bar(std::string& out, const std::vector<Cell>& first, const std::vector<Cell>& second) {
  join_cells(out, first);
  out += " \u2502 ";
  join_cells(out, second);
}

// The header line with the metadata before or after the variables. The bar
// is a cell of its own, so no space follows it when nothing does.
void write_header(std::string& out, MetadataPosition position, const std::vector<Cell>& var_headers,
                  const std::vector<Cell>& meta_headers) {
  std::vector<Cell> header;
  auto append = [&](const std::vector<Cell>& cells) { header.insert(header.end(), cells.begin(), cells.end()); };
  switch (position) {
    case MetadataPosition::Before:
      append(meta_headers);
      header.push_back({"\u2502", 1});
      append(var_headers);
      break;
    case MetadataPosition::After:
      append(var_headers);
      header.push_back({"\u2502", 1});
      append(meta_headers);
      break;
    case MetadataPosition::Hide:
      append(var_headers);
      break;
  }
  join_cells(out, header);
}

// One line per shown sample.
void write_sample_lines(std::string& out, MetadataPosition position, const VarColumns& v, const MetaColumns& m) {
  for (std::size_t i = 0; i < v.lines.size(); ++i) {
    out += '\n';
    if (position == MetadataPosition::Hide) {
      join_cells(out, v.lines[i]);
      continue;
    }
    const Metadata& c = m.cells;
    const std::vector<Cell> meta_cells = {c.feas[i], c.raw[i], c.obj[i], c.count[i]};
    if (position == MetadataPosition::Before) {
      join_around_bar(out, meta_cells, v.lines[i]);
    } else {
      join_around_bar(out, v.lines[i], meta_cells);
    }
  }
}

}  // namespace

std::string render_columns(const Solution& s, const PrintOptions& o) {
  const std::size_t n = s.num_samples();
  const std::vector<std::size_t> order = sample_order(s);
  const std::size_t r = static_cast<std::size_t>(std::min<std::uint64_t>(o.max_lines, n));
  const std::span<const std::size_t> shown(order.data(), r);
  const bool with_meta = o.show_metadata != MetadataPosition::Hide;
  const std::size_t max_col_len = static_cast<std::size_t>(o.max_col_len);

  MetaColumns meta;
  if (with_meta) meta = metadata_columns(s, shown, max_col_len);
  const VarColumns vars = variable_columns(s, shown, n, max_col_len, meta.budget, o.max_line_len);

  std::string out;
  write_header(out, o.show_metadata, variable_headers(vars), with_meta ? metadata_headers(meta) : std::vector<Cell>{});
  write_sample_lines(out, o.show_metadata, vars, meta);
  if (!s.samples.empty() && r < n) out += "\n...";
  out += write_summary(s);
  return out;
}

}  // namespace ov::sol
