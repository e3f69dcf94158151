// The MPS writer. Terms are collected once into flat lists of ids (linear
// entries with their row, quadratic entries with theirs); names are read
// under one read lock of the environment and the columns are sorted by name,
// so the text is written front to back into one buffer without a map per
// column.
#include "translate/model/mps/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/util/format.h"
#include "core/util/ordered_map.h"
#include "translate/model/mps/fields.h"
#include "translate/model/ordered_collection.h"
#include "translate/model/text_file.h"
#include "translate/model/text_reader.h"

namespace ov::mps {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr std::string_view kIntOrg = "    MARK0000  'MARKER'                 'INTORG'\n";
constexpr std::string_view kIntEnd = "    MARK0000  'MARKER'                 'INTEND'\n";

using translate::translation_error;

// A linear entry: the variable's coefficient in a row (0 is the objective,
// i + 1 the i-th constraint).
struct LinearEntry {
  VarId var;
  std::uint32_t row;
  double value;
};

// A quadratic entry of the objective (row 0) or of a constraint row.
struct QuadraticEntry {
  std::uint32_t row;
  VarId first;
  VarId second;
  double value;
};

bool has_white_space(std::string_view s) { return trim(s).size() != s.size() || split_fields(s).count > 1; }

// The name the objective row takes: "OBJ", or "OBJ" and the first number
// that makes it a name no constraint row uses.
std::string objective_row_name(const OrderedMap<std::string, std::uint32_t>& rows) {
  std::string name = "OBJ";
  for (std::uint64_t n = 1; rows.contains(name); ++n) name = "OBJ" + std::to_string(n);
  return name;
}

class Writer {
 public:
  explicit Writer(const Model& model) : model_(model) {}
  Result<std::string> run();

 private:
  Status row_names();
  Status collect_terms();
  Status check_environment(const Environment& env);
  Status read_names(const Environment& env);
  void write_columns();
  void write_rhs();
  Status write_bounds();
  void write_quadratic();

  const std::string& name_of(VarId id) const { return names_[slot_[id]]; }
  void line4(std::string_view a, std::string_view b, double v) {
    out_ += "    ";
    out_ += a;
    out_ += "  ";
    out_ += b;
    out_ += "  ";
    format_number(out_, v);
    out_ += '\n';
  }

  const Model& model_;
  std::string out_;
  std::vector<std::string> row_names_;  // [0] is the objective row
  std::vector<LinearEntry> linear_;
  std::vector<QuadraticEntry> quadratic_;
  std::vector<VarId> columns_;          // every variable of the model, sorted by name after `read_names`
  std::vector<std::uint32_t> slot_;     // id -> position in `names_`
  std::vector<std::string> names_;
  std::vector<bool> integer_;           // by slot
};

Status Writer::row_names() {
  const ConstraintCollection& cc = model_.constraints();
  OrderedMap<std::string, std::uint32_t> seen;
  seen.reserve(cc.size());
  row_names_.reserve(cc.size() + 1);
  row_names_.emplace_back();
  for (std::size_t i = 0; i < cc.size(); ++i) {
    const std::string& own = cc.at_index(i).value.name();
    std::string name = own.empty() ? "C" + std::to_string(i) : own;
    if (has_white_space(name)) return translation_error({"MPS files cannot contain row names with white space: '", name, "'"});
    if (!seen.insert(name, static_cast<std::uint32_t>(i)).second) {
      return translation_error({"MPS files cannot contain two rows named '", name, "'"});
    }
    row_names_.push_back(std::move(name));
  }
  row_names_[0] = objective_row_name(seen);
  return ok_status();
}

Status Writer::check_environment(const Environment& env) {
  for (const auto& entry : env.variables()) {
    const Vtype t = entry.value.vtype;
    if (t == Vtype::InvertedBinary || t == Vtype::Spin) {
      return translation_error({"MPS files cannot contain variables of type ", to_text(t)});
    }
  }
  return ok_status();
}

Status Writer::collect_terms() {
  Status failed = ok_status();
  auto take = [&](const Expression& e, std::uint32_t row, std::string_view refusal_text) {
    translate::for_each_term(e, [&](const translate::TermItem& item) {
      if (!failed.ok()) return;
      const std::span<const VarId> ids = item.ids;
      const double bias = item.bias;
      switch (ids.size()) {
        case 0: break;  // the offset: written in RHS
        case 1: linear_.push_back({ids[0], row, bias}); break;
        case 2: quadratic_.push_back({row, ids[0], ids[1], bias}); break;
        default: failed = translation_error(std::string(refusal_text));
      }
    });
  };
  take(model_.objective(), 0, "MPS files cannot contain higher-order objective terms");
  OV_CHECK(failed);
  const ConstraintCollection& cc = model_.constraints();
  for (std::size_t i = 0; i < cc.size(); ++i) {
    take(cc.at_index(i).value.lhs(), static_cast<std::uint32_t>(i + 1),
         "MPS files cannot contain higher-order constraint terms");
    OV_CHECK(failed);
  }
  return ok_status();
}

Status Writer::read_names(const Environment& env) {
  // Every id a term names, each once: its name is read now, so a variable the
  // environment no longer holds fails here.
  auto want = [&](VarId id) -> Status {
    if (id >= slot_.size()) slot_.resize(static_cast<std::size_t>(id) + 1, UINT32_MAX);
    if (slot_[id] != UINT32_MAX) return ok_status();
    OV_TRY(const VariableRecord* rec, env.get(id));
    slot_[id] = static_cast<std::uint32_t>(names_.size());
    names_.push_back(rec->name);
    integer_.push_back(rec->vtype == Vtype::Integer);
    return ok_status();
  };
  for (const LinearEntry& e : linear_) OV_CHECK(want(e.var));
  for (const QuadraticEntry& e : quadratic_) {
    OV_CHECK(want(e.first));
    OV_CHECK(want(e.second));
  }
  for (VarId id : columns_) OV_CHECK(want(id));
  std::string upper;
  for (VarId id : columns_) {
    // A first field equal to one of these words reads as a section header.
    translate::upper_case(name_of(id), upper);
    if (upper == "NAME" || upper == "OBJSENSE" || upper == "QCMATRIX") {
      return translation_error({"MPS files cannot contain a variable named '", name_of(id), "'"});
    }
  }
  return ok_status();
}

void Writer::write_columns() {
  // Each column's entries, in the order they were collected (objective
  // first, then the constraints in order).
  std::vector<std::size_t> start(names_.size() + 1, 0);
  for (const LinearEntry& e : linear_) ++start[slot_[e.var] + 1];
  for (std::size_t i = 0; i < names_.size(); ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> grouped(linear_.size());
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < linear_.size(); ++i) grouped[fill[slot_[linear_[i].var]]++] = i;
  }
  bool in_block = false;
  for (VarId id : columns_) {
    const std::uint32_t s = slot_[id];
    if (integer_[s] != in_block) {
      out_ += integer_[s] ? kIntOrg : kIntEnd;
      in_block = integer_[s];
    }
    const std::string& name = names_[s];
    if (start[s] == start[s + 1]) {
      // No linear term: a zero entry still declares the column.
      line4(name, row_names_[0], 0.0);
      continue;
    }
    for (std::size_t k = start[s]; k < start[s + 1]; ++k) {
      const LinearEntry& e = linear_[grouped[k]];
      line4(name, row_names_[e.row], e.value);
    }
  }
  if (in_block) out_ += kIntEnd;
}

void Writer::write_rhs() {
  out_ += "RHS\n";
  const ConstraintCollection& cc = model_.constraints();
  for (std::size_t i = 0; i < cc.size(); ++i) {
    out_ += "    RHS1      ";
    out_ += row_names_[i + 1];
    out_ += "  ";
    format_number(out_, cc.at_index(i).value.rhs());
    out_ += '\n';
  }
  const double offset = model_.objective().offset();
  if (offset != 0.0 || std::isnan(offset)) {
    out_ += "    RHS1      ";
    out_ += row_names_[0];
    out_ += "  ";
    format_number(out_, -offset);
    out_ += '\n';
  }
}

Status Writer::write_bounds() {
  const std::vector<VarId> ids = translate::model_variable_ids(model_);
  out_ += "BOUNDS\n";
  auto env = model_.environment().read();
  auto line = [&](std::string_view type, const std::string& name, const double* value) {
    out_ += ' ';
    out_ += type;
    out_ += " BND1      ";
    out_ += name;
    if (value) {
      out_ += "  ";
      format_number(out_, *value);
    }
    out_ += '\n';
  };
  for (VarId id : ids) {
    OV_TRY(const VariableRecord* rec, env->get(id));
    const Bounds& b = rec->bounds;
    const std::string& name = rec->name;
    const double l = b.lower.is_value() ? b.lower.number() : 0.0;
    const double u = b.upper.is_value() ? b.upper.number() : 0.0;
    switch (rec->vtype) {
      case Vtype::Binary: line("BV", name, nullptr); break;
      case Vtype::Integer:
        if (b.lower.is_unbounded() && b.upper.is_unbounded()) {
          line("FR", name, nullptr);
        } else if (b.lower.is_unbounded()) {
          line("MI", name, nullptr);
          line("UI", name, &u);
        } else if (b.upper.is_unbounded()) {
          line("LI", name, &l);
        } else if (std::abs(l - u) < kEpsilon) {
          line("FX", name, &l);
        } else {
          line("LI", name, &l);
          line("UI", name, &u);
        }
        break;
      case Vtype::Real: {
        // NaN counts as "other than 0".
        const bool zero_lower = b.lower.is_value() && l == 0.0;
        if (b.lower.is_unbounded() && b.upper.is_unbounded()) {
          line("FR", name, nullptr);
        } else if (b.lower.is_unbounded()) {
          line("MI", name, nullptr);
          line("UP", name, &u);
        } else {
          if (!zero_lower) line("LO", name, &l);
          if (b.upper.is_value()) line("UP", name, &u);
        }
        break;
      }
      case Vtype::InvertedBinary:
      case Vtype::Spin: break;  // refused before
    }
  }
  return ok_status();
}

void Writer::write_quadratic() {
  bool objective_header = false;
  for (const QuadraticEntry& e : quadratic_) {
    if (e.row != 0) continue;
    if (!objective_header) out_ += "QUADOBJ\n";
    objective_header = true;
    line4(name_of(e.first), name_of(e.second), e.first == e.second ? e.value * 2.0 : e.value);
  }
  // Constraint rows in ascending byte order of their names, each list in
  // term order.
  std::vector<std::uint32_t> rows;
  for (const QuadraticEntry& e : quadratic_) {
    if (e.row != 0 && (rows.empty() || rows.back() != e.row)) rows.push_back(e.row);
  }
  std::sort(rows.begin(), rows.end(),
            [&](std::uint32_t a, std::uint32_t b) { return row_names_[a] < row_names_[b]; });
  // Entries of one row are contiguous in `quadratic_`: rows were collected one after another.
  std::vector<std::size_t> first(row_names_.size(), SIZE_MAX);
  for (std::size_t i = quadratic_.size(); i-- > 0;) first[quadratic_[i].row] = i;
  for (std::uint32_t row : rows) {
    out_ += "QCMATRIX   ";
    out_ += row_names_[row];
    out_ += '\n';
    for (std::size_t i = first[row]; i < quadratic_.size() && quadratic_[i].row == row; ++i) {
      const QuadraticEntry& e = quadratic_[i];
      if (e.first == e.second) {
        line4(name_of(e.first), name_of(e.first), e.value);
      } else {
        line4(name_of(e.first), name_of(e.second), e.value * 0.5);
        line4(name_of(e.second), name_of(e.first), e.value * 0.5);
      }
    }
  }
}

Result<std::string> Writer::run() {
  const std::string& model_name = model_.name();
  // The reader ends a line at a line feed only; a carriage return inside the
  // name reads back as it is, and one at its end is refused with the white space.
  if (model_name.find('\n') != std::string::npos) {
    return translation_error({"model name '", model_name, "' cannot be written to an MPS file: it holds a line break"});
  }
  // The reader takes the rest of the NAME line without the white space
  // around it, so a name that begins or ends with white space would come
  // back without it.
  if (trim(model_name).size() != model_name.size()) {
    return translation_error(
        {"model name '", model_name, "' cannot be written to an MPS file: it begins or ends with white space"});
  }
  OV_CHECK(row_names());
  {
    auto env = model_.environment().read();
    OV_CHECK(check_environment(*env));
  }
  OV_CHECK(collect_terms());
  columns_ = translate::model_variable_ids(model_);
  {
    auto env = model_.environment().read();
    OV_CHECK(read_names(*env));
  }
  std::sort(columns_.begin(), columns_.end(), [&](VarId a, VarId b) { return name_of(a) < name_of(b); });

  out_.reserve(64 + 48 * (linear_.size() + quadratic_.size() + columns_.size()));
  out_ += "NAME          ";
  out_ += model_name;
  out_ += model_.sense() == Sense::Max ? "\nOBJSENSE\n MAX\nROWS\n N  " : "\nOBJSENSE\n MIN\nROWS\n N  ";
  out_ += row_names_[0];
  out_ += '\n';
  const ConstraintCollection& cc = model_.constraints();
  for (std::size_t i = 0; i < cc.size(); ++i) {
    const Comparator k = cc.at_index(i).value.comparator();
    out_ += k == Comparator::Eq ? " E  " : k == Comparator::Le ? " L  " : " G  ";
    out_ += row_names_[i + 1];
    out_ += '\n';
  }
  out_ += "COLUMNS\n";
  write_columns();
  write_rhs();
  OV_CHECK(write_bounds());
  write_quadratic();
  out_ += "ENDATA";
  return std::move(out_);
}

}  // namespace

void format_number(std::string& out, double x) {
  if (std::isnan(x) || std::isinf(x)) {
    write_number(out, x);
    return;
  }
  // Whole numbers get one decimal; every other value, however small, its
  // shortest exact text, so that it reads back as the same double.
  const double t = std::trunc(x);
  if (x == t) {
    write_number(out, t);
    out += ".0";
    return;
  }
  write_number(out, x);
}

std::string format_number(double x) {
  std::string out;
  format_number(out, x);
  return out;
}

Result<std::string> render_model(const Model& model) { return Writer(model).run(); }

Result<std::optional<std::string>> write_model(const Model& model, const std::optional<std::string>& path) {
  OV_TRY(std::string text, render_model(model));
  if (!path) return std::optional<std::string>(std::move(text));
  OV_CHECK(translate::write_text_file(text, *path));
  return std::optional<std::string>();
}

}  // namespace ov::mps
