// The MPS line loop: one pass over the text, a state machine over the
// sections. Row and column names are interned on first sight into
// insertion-ordered maps (one hash per name, copied once), and COLUMNS
// records become flat (column, row, value) triples; the finishing step sorts
// the columns by name and distributes the triples to their rows with two
// counting passes, so a file of n non-zeros costs O(n) after the sort of the
// column names.
#include "translate/model/mps/parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/util/ordered_map.h"
#include "translate/model/mps/fields.h"
#include "translate/model/text_reader.h"

namespace ov::mps {
namespace {

enum class Section : std::uint8_t { None, Name, ObjSense, Rows, Columns, Rhs, Bounds, QuadObj, QcMatrix, End };

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// The target of the objective row's coefficients (see `Parser::split_rows`).
constexpr std::uint32_t kObjective = kNone - 1;

using translate::translation_error;
using translate::upper_case;

struct RowState {
  std::optional<RowType> type;  // set once ROWS declares the row
  Section first_use = Section::None;
  bool has_rhs = false;
  double rhs = 0.0;
  std::vector<QuadEntry> quadratic;
};

struct ColumnState {
  bool in_columns = false;
  bool in_bounds = false;
  bool integer = false;
  bool binary = false;
  std::optional<Bounds> bounds;
};

struct Triple {
  std::uint32_t column;
  std::uint32_t row;
  double value;
};

enum class BoundKind : std::uint8_t { LO, UP, FX, FR, BV, LI, UI, MI, PL };

struct BoundType {
  std::string_view word;
  BoundKind kind;
  bool takes_value;
};

constexpr BoundType kBoundTypes[] = {
    {"LO", BoundKind::LO, true},  {"UP", BoundKind::UP, true},  {"FX", BoundKind::FX, true},
    {"FR", BoundKind::FR, false}, {"BV", BoundKind::BV, false}, {"LI", BoundKind::LI, true},
    {"UI", BoundKind::UI, true},  {"MI", BoundKind::MI, false}, {"PL", BoundKind::PL, false},
};

class Parser {
 public:
  Result<ParsedMps> run(std::string_view text);

 private:
  // A name to be looked up and its hash, computed ahead.
  struct Hint {
    std::string_view name;
    std::uint64_t hash = 0;
    // `hash` when `name` is this very view, else the map's hash of it.
    std::uint64_t hash_of(std::string_view name, const auto& map) const;
  };
  // A line of the window: its fields and the hints for its lookups.
  struct Ahead {
    std::string_view trimmed;
    Fields fields;
    Hint rows[2];
    Hint column;
  };
  static constexpr std::size_t kAhead = 8;

  // Ok to go on, or an error; `stop` is raised by the data line after ENDATA.
  Status header_or_data(std::string_view trimmed, const Fields& f);
  Status data(std::string_view trimmed, const Fields& f);
  Status rows_line(std::string_view trimmed, const Fields& f);
  Status columns_line(std::string_view trimmed, const Fields& f);
  Status rhs_line(std::string_view trimmed, const Fields& f);
  Status bounds_line(std::string_view trimmed, const Fields& f);
  Status quadratic_line(std::string_view trimmed, const Fields& f, bool halve);
  Result<ParsedMps> finish();

  // The phases of `finish`, in order.
  struct ByColumn {
    std::vector<std::size_t> start;     // by column rank, one past the end last
    std::vector<std::uint32_t> triple;  // indices into `triples_`
  };
  Result<std::uint32_t> objective_row() const;
  Status check_declarations() const;
  std::vector<std::uint32_t> sort_columns(ParsedMps& out);
  ByColumn group_by_column(const std::vector<std::uint32_t>& rank) const;
  std::vector<std::uint32_t> split_rows(ParsedMps& out, std::uint32_t objective);
  void place_coefficients(ParsedMps& out, const ByColumn& by_col, const std::vector<std::uint32_t>& target);

  std::uint32_t row_id(std::string_view name, Section use);
  std::uint32_t column_id(std::string_view name);

  Section section_ = Section::None;
  bool stop_ = false;
  bool integer_block_ = false;
  bool sense_on_header_ = false;
  std::optional<std::string> qc_row_;
  std::string upper_;
  Hint row_hints_[2];
  Hint column_hint_;

  std::optional<std::string> name_;
  Sense sense_ = Sense::Min;
  OrderedMap<std::string, std::uint32_t> row_ids_;
  std::vector<RowState> rows_;
  std::vector<std::uint32_t> declared_;  // row ids in ROWS order
  OrderedMap<std::string, std::uint32_t> column_ids_;
  std::vector<ColumnState> columns_;
  std::string_view last_column_;
  std::uint32_t last_column_id_ = kNone;
  std::vector<Triple> triples_;
  std::vector<QuadEntry> quadratic_objective_;
};

std::uint64_t Parser::Hint::hash_of(std::string_view name, const auto& map) const {
  // The same view, not merely an equal text: the hint was made for it.
  if (name.data() == this->name.data() && name.size() == this->name.size()) return hash;
  return map.hash_of(name);
}

std::uint32_t Parser::row_id(std::string_view name, Section use) {
  const std::uint64_t h = name.data() == row_hints_[1].name.data() ? row_hints_[1].hash_of(name, row_ids_)
                                                                   : row_hints_[0].hash_of(name, row_ids_);
  if (auto i = row_ids_.index_of_hashed(name, h)) return row_ids_.at_index(*i).value;
  const auto id = static_cast<std::uint32_t>(rows_.size());
  row_ids_.push_hashed_unchecked(std::string(name), id, h);
  rows_.push_back(RowState{});
  rows_.back().first_use = use;
  return id;
}

std::uint32_t Parser::column_id(std::string_view name) {
  // Records of one column usually follow each other.
  if (last_column_id_ != kNone && name == last_column_) return last_column_id_;
  const std::uint64_t h = column_hint_.hash_of(name, column_ids_);
  std::uint32_t id;
  if (auto i = column_ids_.index_of_hashed(name, h)) {
    id = column_ids_.at_index(*i).value;
  } else {
    id = static_cast<std::uint32_t>(columns_.size());
    column_ids_.push_hashed_unchecked(std::string(name), id, h);
    columns_.emplace_back();
  }
  last_column_ = name;
  last_column_id_ = id;
  return id;
}

Result<ParsedMps> Parser::run(std::string_view text) {
  // A window of the next kAhead lines, split into fields as they enter it.
  // The names a line will look up (rows in fields 2 and 4, the column in
  // field 1) are hashed on entry and their index slots prefetched, so the
  // cache misses of the lookups overlap instead of stalling one line each.
  // A line entering the window is judged by the section of the line being
  // read; a hint for a line of another section is only a wasted prefetch.
  // A COLUMNS record of one coefficient takes at least 16 bytes as usually
  // written: room for that many triples up front spares the copies of a
  // growing list. Room never written to costs no memory.
  triples_.reserve(text.size() / 16);
  translate::LineIterator lines(text);
  // Twice the lookahead, so that the line being read is never the slot a
  // new line enters.
  std::array<Ahead, 2 * kAhead> window;
  std::size_t entered = 0;
  std::string_view previous_column;
  auto enter = [&]() {
    std::string_view raw;
    while (lines.next(raw)) {
      const std::string_view trimmed = trim(raw);
      if (trimmed.empty() || trimmed[0] == '*') continue;
      Ahead& a = window[entered++ % window.size()];
      a.trimmed = trimmed;
      a.fields = split_fields(trimmed);
      a.rows[0] = a.rows[1] = Hint{};
      a.column = Hint{};
      if (section_ == Section::Rows || section_ == Section::Columns || section_ == Section::Rhs) {
        for (std::size_t k = 0; k < 2; ++k) {
          const std::size_t i = 1 + 2 * k;
          if (a.fields.count < i + 1) break;
          a.rows[k] = Hint{a.fields[i], row_ids_.hash_of(a.fields[i])};
          row_ids_.prefetch_hashed(a.rows[k].hash);
        }
      }
      if (section_ == Section::Columns && a.fields.count >= 3 && a.fields[0] != previous_column) {
        previous_column = a.fields[0];
        a.column = Hint{a.fields[0], column_ids_.hash_of(a.fields[0])};
        column_ids_.prefetch_hashed(a.column.hash);
      }
      return;
    }
  };
  for (std::size_t k = 0; k < kAhead; ++k) enter();
  for (std::size_t read = 0; read < entered && !stop_; ++read) {
    const Ahead& a = window[read % window.size()];
    enter();
    row_hints_[0] = a.rows[0];
    row_hints_[1] = a.rows[1];
    column_hint_ = a.column;
    OV_CHECK(header_or_data(a.trimmed, a.fields));
  }
  return finish();
}

Status Parser::header_or_data(std::string_view trimmed, const Fields& f) {
  // NAME, OBJSENSE and QCMATRIX carry fields of their own and are headers
  // when their word is the first field; the other headers stand alone. Every
  // header word starts with one of these letters, and an ASCII character
  // upper-cases to ASCII, so most data lines need no upper-casing.
  // A line of several fields is a header only when it starts with NAME,
  // OBJSENSE or QCMATRIX, which narrows the letters further.
  const auto first = static_cast<unsigned char>(f[0][0]);
  const std::string_view letters = f.count == 1 ? "NORBCQEnorbcqe" : "NOQnoq";
  if (first < 0x80 && letters.find(static_cast<char>(first)) == std::string_view::npos) return data(trimmed, f);
  upper_case(f[0], upper_);
  const std::string_view word = upper_;
  if (word == "NAME") {
    section_ = Section::Name;
    // The whole rest of the line, white space inside included: a model name
    // is free text, and the writer writes it whole.
    if (f.count >= 2) name_ = std::string(trimmed.substr(static_cast<std::size_t>(f[1].data() - trimmed.data())));
    return ok_status();
  }
  if (word == "OBJSENSE") {
    section_ = Section::ObjSense;
    if (f.count >= 2) {
      if (f[1] == "MAX" || f[1] == "MAXIMIZE") {
        sense_ = Sense::Max;
        sense_on_header_ = true;
      } else if (f[1] == "MIN" || f[1] == "MINIMIZE") {
        sense_ = Sense::Min;
        sense_on_header_ = true;
      }
    }
    return ok_status();
  }
  if (word == "QCMATRIX") {
    if (f.count < 2) return translation_error("QCMATRIX section requires constraint name");
    section_ = Section::QcMatrix;
    qc_row_ = std::string(f[1]);
    return ok_status();
  }
  if (f.count == 1) {
    static constexpr std::pair<std::string_view, Section> kAlone[] = {
        {"RHS", Section::Rhs},         {"ROWS", Section::Rows},       {"BOUND", Section::Bounds},
        {"BOUNDS", Section::Bounds},   {"COLUMNS", Section::Columns}, {"QUADOBJ", Section::QuadObj},
        {"ENDATA", Section::End},
    };
    for (const auto& [w, s] : kAlone) {
      if (word == w) {
        section_ = s;
        return ok_status();
      }
    }
  }
  return data(trimmed, f);
}

Status Parser::data(std::string_view trimmed, const Fields& f) {
  switch (section_) {
    case Section::None: return translation_error({"Unexpected content before first section: ", trimmed});
    case Section::Name: return ok_status();
    case Section::ObjSense: {
      if (sense_on_header_) return ok_status();
      upper_case(trimmed, upper_);
      if (upper_ == "MAX" || upper_ == "MAXIMIZE") {
        sense_ = Sense::Max;
      } else if (upper_ == "MIN" || upper_ == "MINIMIZE") {
        sense_ = Sense::Min;
      } else {
        return translation_error({"Unexpected sense: ", trimmed});
      }
      return ok_status();
    }
    case Section::Rows: return rows_line(trimmed, f);
    case Section::Columns: return columns_line(trimmed, f);
    case Section::Rhs: return rhs_line(trimmed, f);
    case Section::Bounds: return bounds_line(trimmed, f);
    case Section::QuadObj: return quadratic_line(trimmed, f, true);
    case Section::QcMatrix: return quadratic_line(trimmed, f, false);
    case Section::End: stop_ = true; return ok_status();
  }
  return ok_status();
}

Status Parser::rows_line(std::string_view trimmed, const Fields& f) {
  if (f.count < 2) return translation_error({"Invalid ROWS line: ", trimmed});
  RowType type;
  switch (f[0][0]) {
    case 'N': case 'n': type = RowType::N; break;
    case 'L': case 'l': type = RowType::L; break;
    case 'G': case 'g': type = RowType::G; break;
    case 'E': case 'e': type = RowType::E; break;
    default: {
      // The whole first character, however many bytes it takes.
      std::size_t n = 1;
      while (n < f[0].size() && (static_cast<unsigned char>(f[0][n]) & 0xC0) == 0x80) ++n;
      return translation_error({"Invalid row type '", f[0].substr(0, n), "'"});
    }
  }
  const std::uint32_t id = row_id(f[1], Section::Rows);
  RowState& row = rows_[id];
  if (row.type) return translation_error({"Duplicate row name in ROWS: ", f[1]});
  row.type = type;
  declared_.push_back(id);
  return ok_status();
}

Status Parser::columns_line(std::string_view trimmed, const Fields& f) {
  if (f.count < 3) return translation_error({"Invalid COLUMNS line: ", trimmed});
  // A row whose name holds MARKER keeps its coefficients: a marker's third
  // field is a word, never a number.
  if (f[1].find("MARKER") != std::string_view::npos && !parse_number(f[2])) {
    if (f[2].find("INTORG") != std::string_view::npos) {
      integer_block_ = true;
    } else if (f[2].find("INTEND") != std::string_view::npos) {
      integer_block_ = false;
    }
    return ok_status();
  }
  const std::uint32_t col = column_id(f[0]);
  ColumnState& c = columns_[col];
  c.in_columns = true;
  if (integer_block_) c.integer = true;
  auto value = parse_number(f[2]);
  if (!value) return translation_error({"Invalid coefficient: ", f[2]});
  triples_.push_back({col, row_id(f[1], Section::Columns), *value});
  if (f.count >= 5) {
    auto second = parse_number(f[4]);
    if (!second) return translation_error({"Invalid coefficient: ", f[4]});
    triples_.push_back({col, row_id(f[3], Section::Columns), *second});
  }
  return ok_status();
}

Status Parser::rhs_line(std::string_view trimmed, const Fields& f) {
  if (f.count < 3) return translation_error({"Invalid RHS line: ", trimmed});
  for (std::size_t i = 1; i + 1 < f.count && i + 1 < Fields::kMaxFields; i += 2) {
    auto value = parse_number(f[i + 1]);
    if (!value) return translation_error({"Invalid RHS value: ", f[i + 1]});
    RowState& row = rows_[row_id(f[i], Section::Rhs)];
    row.has_rhs = true;
    row.rhs = *value;
  }
  return ok_status();
}

Status Parser::bounds_line(std::string_view trimmed, const Fields& f) {
  if (f.count < 3) return translation_error({"Invalid BOUNDS line: ", trimmed});
  upper_case(f[0], upper_);
  const BoundType* type = nullptr;
  for (const BoundType& t : kBoundTypes) {
    if (upper_ == t.word) type = &t;
  }
  if (!type) return translation_error({"Invalid bound type: ", f[0]});
  double value = 0.0;
  if (type->takes_value) {
    if (f.count < 4) {
      return translation_error({"Missing value for ", type->word, " bound: ", trimmed});
    }
    auto v = parse_number(f[3]);
    if (!v) return translation_error({"Invalid bound value: ", f[3]});
    value = *v;
  }
  ColumnState& c = columns_[column_id(f[2])];
  c.in_bounds = true;
  if (!c.bounds) c.bounds = Bounds{Bound::value(0.0), Bound::unbounded()};
  Bounds& b = *c.bounds;
  switch (type->kind) {
    case BoundKind::LO: b.lower = Bound::value(value); break;
    case BoundKind::UP: b.upper = Bound::value(value); break;
    case BoundKind::FX: b.lower = b.upper = Bound::value(value); break;
    case BoundKind::FR: b.lower = b.upper = Bound::unbounded(); break;
    case BoundKind::BV:
      c.binary = true;
      b = Bounds{Bound::value(0.0), Bound::value(1.0)};
      break;
    case BoundKind::LI:
      c.integer = true;
      b.lower = Bound::value(value);
      break;
    case BoundKind::UI:
      c.integer = true;
      b.upper = Bound::value(value);
      break;
    case BoundKind::MI: b.lower = Bound::unbounded(); break;
    case BoundKind::PL: b.upper = Bound::unbounded(); break;
  }
  return ok_status();
}

Status Parser::quadratic_line(std::string_view trimmed, const Fields& f, bool halve) {
  if (f.count < 3) return translation_error({"Invalid quadratic line (expected 3 parts): ", trimmed});
  auto value = parse_number(f[2]);
  if (!value) return translation_error({"Invalid quadratic coefficient: ", f[2]});
  double v = *value;
  if (halve && f[0] == f[1]) v *= 0.5;
  QuadEntry entry{std::string(f[0]), std::string(f[1]), v};
  if (halve) {
    quadratic_objective_.push_back(std::move(entry));
  } else {
    rows_[row_id(*qc_row_, Section::QcMatrix)].quadratic.push_back(std::move(entry));
  }
  return ok_status();
}

// The first N row of ROWS, the objective.
Result<std::uint32_t> Parser::objective_row() const {
  for (std::uint32_t id : declared_) {
    if (*rows_[id].type == RowType::N) return id;
  }
  return translation_error("No objective row found in MPS file");
}

// Every row used is declared in ROWS, and every column of BOUNDS is named in
// COLUMNS.
Status Parser::check_declarations() const {
  for (std::size_t id = 0; id < rows_.size(); ++id) {
    if (rows_[id].type) continue;
    std::string_view where = rows_[id].first_use == Section::Columns ? "COLUMNS"
                             : rows_[id].first_use == Section::Rhs   ? "RHS"
                                                                     : "QCMATRIX";
    return translation_error({"Row '", row_ids_.at_index(id).key, "' in ", where, " is not declared in ROWS"});
  }
  for (std::size_t id = 0; id < columns_.size(); ++id) {
    if (!columns_[id].in_columns) {
      return translation_error({"Column '", column_ids_.at_index(id).key, "' in BOUNDS is not declared in COLUMNS"});
    }
  }
  return ok_status();
}

// The columns into `out` in byte order of their names; gives each column's
// place in that order by its id. Integer columns no bound names run from 0
// to 1.
std::vector<std::uint32_t> Parser::sort_columns(ParsedMps& out) {
  const auto n_cols = static_cast<std::uint32_t>(columns_.size());
  const std::vector<std::uint32_t> order = translate::byte_order(
      n_cols, [&](std::uint32_t i) -> const std::string& { return column_ids_.at_index(i).key; });
  std::vector<std::uint32_t> rank(n_cols);
  out.columns.reserve(n_cols);
  for (std::uint32_t r = 0; r < n_cols; ++r) {
    const std::uint32_t id = order[r];
    rank[id] = r;
    ColumnState& c = columns_[id];
    if (c.integer && !c.bounds) c.bounds = Bounds{Bound::value(0.0), Bound::value(1.0)};
    out.columns.push_back(ParsedColumn{std::move(column_ids_.at_index(id).key), c.binary, c.integer, c.bounds});
  }
  return rank;
}

// The triples grouped by column rank, file order kept inside a group:
// group r is `triple[start[r] .. start[r + 1])`.
Parser::ByColumn Parser::group_by_column(const std::vector<std::uint32_t>& rank) const {
  const std::size_t n_cols = rank.size();
  ByColumn g;
  g.start.assign(n_cols + 1, 0);
  for (const Triple& t : triples_) ++g.start[rank[t.column] + 1];
  for (std::size_t r = 0; r < n_cols; ++r) g.start[r + 1] += g.start[r];
  g.triple.resize(triples_.size());
  std::vector<std::size_t> fill(g.start.begin(), g.start.end() - 1);
  for (std::uint32_t i = 0; i < triples_.size(); ++i) g.triple[fill[rank[triples_[i].column]]++] = i;
  return g;
}

// The constraint rows into `out` in ROWS order, and where each row's
// coefficients go: `kObjective`, a constraint row's position, or `kNone`
// (other N rows).
std::vector<std::uint32_t> Parser::split_rows(ParsedMps& out, std::uint32_t objective) {
  std::vector<std::uint32_t> target(rows_.size(), kNone);
  target[objective] = kObjective;
  for (std::uint32_t id : declared_) {
    RowState& row = rows_[id];
    if (*row.type == RowType::N) continue;
    target[id] = static_cast<std::uint32_t>(out.constraint_rows.size());
    ParsedRow parsed;
    parsed.name = std::move(row_ids_.at_index(id).key);  // no lookup by name follows
    parsed.type = *row.type;
    parsed.rhs = row.has_rhs ? row.rhs : 0.0;
    parsed.quadratic = std::move(row.quadratic);
    out.constraint_rows.push_back(std::move(parsed));
  }
  out.objective_row = std::move(row_ids_.at_index(objective).key);
  out.objective_offset = rows_[objective].has_rhs ? rows_[objective].rhs : 0.0;
  return target;
}

// Two walks over the columns in name order: count each row's distinct
// columns, then place them; a repeated (column, row) pair keeps its last
// value. `stamp[row]` is the rank + 1 of the column last placed in it.
void Parser::place_coefficients(ParsedMps& out, const ByColumn& by_col, const std::vector<std::uint32_t>& target) {
  const std::size_t n_cols = by_col.start.size() - 1;
  const std::size_t n_cons = out.constraint_rows.size();
  std::vector<std::size_t> row_start(n_cons + 1, 0);
  std::vector<std::uint32_t> stamp(rows_.size(), 0);
  std::size_t n_objective = 0;
  for (std::uint32_t r = 0; r < n_cols; ++r) {
    for (std::size_t k = by_col.start[r]; k < by_col.start[r + 1]; ++k) {
      const Triple& t = triples_[by_col.triple[k]];
      if (target[t.row] == kNone || stamp[t.row] == r + 1) continue;
      stamp[t.row] = r + 1;
      if (target[t.row] == kObjective) {
        ++n_objective;
      } else {
        ++row_start[target[t.row] + 1];
      }
    }
  }
  for (std::size_t i = 0; i < n_cons; ++i) row_start[i + 1] += row_start[i];
  out.coefficients.resize(row_start[n_cons]);
  out.objective_coefficients.reserve(n_objective);
  std::vector<std::size_t> fill(row_start.begin(), row_start.end() - 1);
  std::vector<std::size_t> placed(rows_.size(), 0);  // where the row's current column went
  std::fill(stamp.begin(), stamp.end(), 0);
  for (std::uint32_t r = 0; r < n_cols; ++r) {
    for (std::size_t k = by_col.start[r]; k < by_col.start[r + 1]; ++k) {
      const Triple& t = triples_[by_col.triple[k]];
      const std::uint32_t dest = target[t.row];
      if (dest == kNone) continue;
      Coefficient* slot;
      if (stamp[t.row] == r + 1) {
        slot = dest == kObjective ? &out.objective_coefficients[placed[t.row]] : &out.coefficients[placed[t.row]];
      } else {
        stamp[t.row] = r + 1;
        if (dest == kObjective) {
          placed[t.row] = out.objective_coefficients.size();
          out.objective_coefficients.push_back({r, 0.0});
          slot = &out.objective_coefficients.back();
        } else {
          placed[t.row] = fill[dest]++;
          slot = &out.coefficients[placed[t.row]];
          slot->column = r;
        }
      }
      slot->value = t.value;
    }
  }
  for (std::size_t i = 0; i < n_cons; ++i) {
    out.constraint_rows[i].begin = row_start[i];
    out.constraint_rows[i].end = row_start[i + 1];
  }
}

Result<ParsedMps> Parser::finish() {
  OV_TRY(const std::uint32_t objective, objective_row());
  OV_CHECK(check_declarations());
  ParsedMps out;
  out.name = std::move(name_);
  out.sense = sense_;
  const std::vector<std::uint32_t> rank = sort_columns(out);
  const ByColumn by_col = group_by_column(rank);
  const std::vector<std::uint32_t> target = split_rows(out, objective);
  out.quadratic_objective = std::move(quadratic_objective_);
  place_coefficients(out, by_col, target);
  return out;
}

}  // namespace

Result<ParsedMps> parse(std::string_view text) { return Parser().run(text); }

}  // namespace ov::mps
