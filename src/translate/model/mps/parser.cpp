// The MPS line loop: one pass over the text, a state machine over the
// sections. Row and column names are interned on first sight (one hash per
// name occurrence, the bytes copied once), and COLUMNS records become
// (column, row, value) triples; `build_model` turns those into rows.
#include "translate/model/mps/parser.h"

#include <cstdint>

#include "core/util/hash_ahead.h"
#include "translate/model/mps/fields.h"
#include "translate/model/text_reader.h"

namespace ov::mps {
namespace {

enum class Section : std::uint8_t { None, Name, ObjSense, Rows, Columns, Rhs, Bounds, QuadObj, QcMatrix, End };

using translate::translation_error;
using translate::upper_case;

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

// A name to be looked up and its hash, computed ahead.
struct Hint {
  std::string_view name;
  std::uint64_t hash = 0;
  // `hash` when `name` is this very view (not merely an equal text: the
  // hint was made for it), else the table's hash of it.
  std::uint64_t hash_of(std::string_view n, const NameTable& table) const {
    if (n.data() == name.data() && n.size() == name.size()) return hash;
    return table.hash_of(n);
  }
};

}  // namespace

class Parser::Impl {
 public:
  Status feed(std::string_view piece);
  bool stopped() const { return stop_ || failed_; }
  Result<ParsedMps> finish();

 private:
  // A line of the window: its fields and the hints for its lookups.
  struct Ahead {
    std::string_view trimmed;
    Fields fields;
    Hint rows[2];
    Hint column;
  };
  // Exercised by bench/core/translate/mps_reader_bench.cpp, BM_MpsParse (mean model, 2^20 rows and columns).
  static constexpr std::size_t kAhead = 8;
  // The next line of `lines` that is neither blank nor a comment into `a`,
  // split into fields, the names it will look up hashed and their slots
  // loaded; past the last line, `a` gets an empty text. `previous_column`
  // is the column of the last COLUMNS line entered.
  void enter_line(translate::LineIterator& lines, std::string_view& previous_column, Ahead& a);

  // Ok to go on, or an error; `stop_` is raised by the data line after ENDATA.
  Status header_or_data(std::string_view trimmed, const Fields& f);
  Status data(std::string_view trimmed, const Fields& f);
  Status rows_line(std::string_view trimmed, const Fields& f);
  Status columns_line(std::string_view trimmed, const Fields& f);
  Status rhs_line(std::string_view trimmed, const Fields& f);
  Status bounds_line(std::string_view trimmed, const Fields& f);
  Status quadratic_line(std::string_view trimmed, const Fields& f, bool halve);
  Result<std::uint32_t> objective_row() const;
  Status check_declarations() const;

  std::uint32_t row_id(std::string_view name, RowUse use);
  std::uint32_t column_id(std::string_view name);

  Section section_ = Section::None;
  bool started_ = false;  // a piece of the text was fed
  bool stop_ = false;
  bool failed_ = false;
  bool integer_block_ = false;
  bool sense_on_header_ = false;
  std::optional<std::string> qc_row_;
  std::string upper_;
  Hint row_hints_[2];
  Hint column_hint_;
  // The column of the last COLUMNS record: records of one column usually
  // follow each other. The name is kept, since the piece it came from may
  // be gone when the next record arrives.
  std::string last_column_;
  std::uint32_t last_column_id_ = NameTable::kAbsent;
  ParsedMps out_;
};

std::uint32_t Parser::Impl::row_id(std::string_view name, RowUse use) {
  const std::uint64_t h = name.data() == row_hints_[1].name.data() ? row_hints_[1].hash_of(name, out_.rows)
                                                                   : row_hints_[0].hash_of(name, out_.rows);
  const std::uint32_t before = out_.rows.size();
  const std::uint32_t id = out_.rows.intern(name, h);
  if (id == before) {
    RowInfo info;
    info.first_use = use;
    out_.row_info.push_back(info);
  }
  return id;
}

std::uint32_t Parser::Impl::column_id(std::string_view name) {
  if (last_column_id_ != NameTable::kAbsent && name == last_column_) return last_column_id_;
  const std::uint64_t h = column_hint_.hash_of(name, out_.columns);
  const std::uint32_t before = out_.columns.size();
  const std::uint32_t id = out_.columns.intern(name, h);
  if (id == before) out_.column_info.emplace_back();
  last_column_.assign(name);
  last_column_id_ = id;
  return id;
}

void Parser::Impl::enter_line(translate::LineIterator& lines, std::string_view& previous_column, Ahead& a) {
  std::string_view raw;
  while (lines.next(raw)) {
    const std::string_view trimmed = trim(raw);
    if (trimmed.empty() || trimmed[0] == '*') continue;
    a.trimmed = trimmed;
    a.fields = split_fields(trimmed);
    a.rows[0] = a.rows[1] = Hint{};
    a.column = Hint{};
    if (section_ == Section::Rows || section_ == Section::Columns || section_ == Section::Rhs) {
      for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t i = 1 + 2 * k;
        if (a.fields.count < i + 1) break;
        a.rows[k] = Hint{a.fields[i], out_.rows.hash_of(a.fields[i])};
        out_.rows.prefetch(a.rows[k].hash);
      }
    }
    if (section_ == Section::Columns && a.fields.count >= 3 && a.fields[0] != previous_column) {
      previous_column = a.fields[0];
      a.column = Hint{a.fields[0], out_.columns.hash_of(a.fields[0])};
      out_.columns.prefetch(a.column.hash);
    }
    // A BOUNDS line names its column third; files that bound every column
    // (a BV line per binary) look up each column once more, in no order
    // the cache follows.
    if (section_ == Section::Bounds && a.fields.count >= 3) {
      a.column = Hint{a.fields[2], out_.columns.hash_of(a.fields[2])};
      out_.columns.prefetch(a.column.hash);
    }
    return;
  }
  a.trimmed = {};
}

Status Parser::Impl::feed(std::string_view piece) {
  if (stopped()) return ok_status();
  if (!started_ && !piece.empty()) {
    piece.remove_prefix(translate::byte_order_mark_size(piece));
    started_ = true;
  }
  // A window of the next kAhead lines, split into fields as they enter it.
  // The names a line will look up (rows in fields 2 and 4, the column in
  // field 1, or in field 3 in BOUNDS) are hashed on entry and their index slots prefetched, so the
  // cache misses of the lookups overlap instead of stalling one line each.
  // A line entering the window is judged by the section of the line being
  // read; a hint for a line of another section is only a wasted prefetch.
  translate::LineIterator lines(piece);
  // The lines of a piece are not counted ahead: past the last one a slot is
  // marked by an empty text (a line read is never empty).
  std::string_view previous_column;
  auto window = hash_ahead<kAhead, Ahead>(
      SIZE_MAX, [&](std::size_t, Ahead& a) { enter_line(lines, previous_column, a); });
  for (std::size_t read = 0; !stop_; ++read) {
    const Ahead& a = window.take(read);
    if (a.trimmed.empty()) break;
    row_hints_[0] = a.rows[0];
    row_hints_[1] = a.rows[1];
    column_hint_ = a.column;
    Status s = header_or_data(a.trimmed, a.fields);
    if (!s.ok()) {
      failed_ = true;
      return s;
    }
  }
  // Nothing may point into the piece once it is read.
  row_hints_[0] = row_hints_[1] = column_hint_ = Hint{};
  return ok_status();
}

Status Parser::Impl::header_or_data(std::string_view trimmed, const Fields& f) {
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
    if (f.count >= 2) out_.name = std::string(trimmed.substr(static_cast<std::size_t>(f[1].data() - trimmed.data())));
    return ok_status();
  }
  if (word == "OBJSENSE") {
    section_ = Section::ObjSense;
    if (f.count >= 2) {
      if (f[1] == "MAX" || f[1] == "MAXIMIZE") {
        out_.sense = Sense::Max;
        sense_on_header_ = true;
      } else if (f[1] == "MIN" || f[1] == "MINIMIZE") {
        out_.sense = Sense::Min;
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

Status Parser::Impl::data(std::string_view trimmed, const Fields& f) {
  switch (section_) {
    case Section::None: return translation_error({"Unexpected content before first section: ", trimmed});
    case Section::Name: return ok_status();
    case Section::ObjSense: {
      if (sense_on_header_) return ok_status();
      upper_case(trimmed, upper_);
      if (upper_ == "MAX" || upper_ == "MAXIMIZE") {
        out_.sense = Sense::Max;
      } else if (upper_ == "MIN" || upper_ == "MINIMIZE") {
        out_.sense = Sense::Min;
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

Status Parser::Impl::rows_line(std::string_view trimmed, const Fields& f) {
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
  const std::uint32_t id = row_id(f[1], RowUse::Rows);
  RowInfo& row = out_.row_info[id];
  if (row.declared) return translation_error({"Duplicate row name in ROWS: ", f[1]});
  row.declared = true;
  row.type = type;
  out_.declared.push_back(id);
  return ok_status();
}

Status Parser::Impl::columns_line(std::string_view trimmed, const Fields& f) {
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
  ColumnInfo& c = out_.column_info[col];
  c.in_columns = true;
  if (integer_block_) c.integer = true;
  auto value = parse_number(f[2]);
  if (!value) return translation_error({"Invalid coefficient: ", f[2]});
  out_.triples.push({col, row_id(f[1], RowUse::Columns), *value});
  if (f.count >= 5) {
    auto second = parse_number(f[4]);
    if (!second) return translation_error({"Invalid coefficient: ", f[4]});
    out_.triples.push({col, row_id(f[3], RowUse::Columns), *second});
  }
  return ok_status();
}

Status Parser::Impl::rhs_line(std::string_view trimmed, const Fields& f) {
  if (f.count < 3) return translation_error({"Invalid RHS line: ", trimmed});
  for (std::size_t i = 1; i + 1 < f.count && i + 1 < Fields::kMaxFields; i += 2) {
    auto value = parse_number(f[i + 1]);
    if (!value) return translation_error({"Invalid RHS value: ", f[i + 1]});
    out_.row_info[row_id(f[i], RowUse::Rhs)].rhs = *value;
  }
  return ok_status();
}

Status Parser::Impl::bounds_line(std::string_view trimmed, const Fields& f) {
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
  ColumnInfo& c = out_.column_info[column_id(f[2])];
  if (c.bounds == ColumnInfo::kNoBounds) {
    c.bounds = static_cast<std::uint32_t>(out_.column_bounds.size());
    out_.column_bounds.emplace_back();
  }
  ColumnBounds& b = out_.column_bounds[c.bounds];
  auto set_lower = [&](double v) {
    b.lower = v;
    b.lower_unbounded = false;
  };
  auto set_upper = [&](double v) {
    b.upper = v;
    b.upper_unbounded = false;
  };
  switch (type->kind) {
    case BoundKind::LO: set_lower(value); break;
    case BoundKind::UP: set_upper(value); break;
    case BoundKind::FX: set_lower(value), set_upper(value); break;
    case BoundKind::FR: b.lower_unbounded = b.upper_unbounded = true; break;
    case BoundKind::BV:
      c.binary = true;
      set_lower(0.0), set_upper(1.0);
      break;
    case BoundKind::LI:
      c.integer = true;
      set_lower(value);
      break;
    case BoundKind::UI:
      c.integer = true;
      set_upper(value);
      break;
    case BoundKind::MI: b.lower_unbounded = true; break;
    case BoundKind::PL: b.upper_unbounded = true; break;
  }
  return ok_status();
}

Status Parser::Impl::quadratic_line(std::string_view trimmed, const Fields& f, bool halve) {
  if (f.count < 3) return translation_error({"Invalid quadratic line (expected 3 parts): ", trimmed});
  auto value = parse_number(f[2]);
  if (!value) return translation_error({"Invalid quadratic coefficient: ", f[2]});
  double v = *value;
  if (halve && f[0] == f[1]) v *= 0.5;
  QuadEntry entry{std::string(f[0]), std::string(f[1]), v};
  if (halve) {
    out_.quadratic_objective.push_back(std::move(entry));
    return ok_status();
  }
  row_hints_[0] = row_hints_[1] = Hint{};
  const std::uint32_t row = row_id(*qc_row_, RowUse::QcMatrix);
  std::uint32_t list;
  if (const std::uint32_t* known = out_.quadratic_rows.find(row)) {
    list = *known;
  } else {
    list = static_cast<std::uint32_t>(out_.quadratic_lists.size());
    out_.quadratic_rows.push_unchecked(row, list);
    out_.quadratic_lists.emplace_back();
  }
  out_.quadratic_lists[list].push_back(std::move(entry));
  return ok_status();
}

// The first N row of ROWS, the objective.
Result<std::uint32_t> Parser::Impl::objective_row() const {
  for (std::uint32_t id : out_.declared) {
    if (out_.row_info[id].type == RowType::N) return id;
  }
  return translation_error("No objective row found in MPS file");
}

// Every row used is declared in ROWS, and every column of BOUNDS is named in
// COLUMNS.
Status Parser::Impl::check_declarations() const {
  for (std::uint32_t id = 0; id < out_.row_info.size(); ++id) {
    const RowInfo& row = out_.row_info[id];
    if (row.declared) continue;
    std::string_view where = row.first_use == RowUse::Columns ? "COLUMNS"
                             : row.first_use == RowUse::Rhs   ? "RHS"
                                                              : "QCMATRIX";
    return translation_error({"Row '", out_.rows.name(id), "' in ", where, " is not declared in ROWS"});
  }
  for (std::uint32_t id = 0; id < out_.column_info.size(); ++id) {
    if (!out_.column_info[id].in_columns) {
      return translation_error({"Column '", out_.columns.name(id), "' in BOUNDS is not declared in COLUMNS"});
    }
  }
  return ok_status();
}

Result<ParsedMps> Parser::Impl::finish() {
  OV_TRY(out_.objective, objective_row());
  OV_CHECK(check_declarations());
  // No name is looked up from here on.
  out_.rows.drop_index();
  out_.columns.drop_index();
  return std::move(out_);
}

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;
Status Parser::feed(std::string_view piece) { return impl_->feed(piece); }
bool Parser::stopped() const { return impl_->stopped(); }
Result<ParsedMps> Parser::finish() { return impl_->finish(); }

Result<ParsedMps> parse(std::string_view text) {
  Parser parser;
  OV_CHECK(parser.feed(text));
  return parser.finish();
}

}  // namespace ov::mps
