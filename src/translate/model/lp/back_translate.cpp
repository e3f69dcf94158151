// The LP writer. The text is built in one buffer; names are read from the
// environment's records under one read lock taken after the variable lists
// (which lock on their own) have been collected. Signs are written as
// operators followed by a blank ("- 2 x", "+ 1 y"), the first term of an
// expression without "+", and a negative right-hand side compactly ("-2").
#include <cmath>

#include "core/util/format.h"
#include "io/text_util.h"
#include "translate/model/lp/lp.h"
#include "translate/model/text_reader.h"
#include "translate/model/ordered_collection.h"
#include "translate/model/text_file.h"

namespace ov::lp {

namespace {

constexpr std::size_t kPackLimit = 88;

using translate::translation_error;

class Writer {
 public:
  Writer(const Environment& env, std::string& out) : env_(env), out_(out) {
    // Records by id, looked up by index for every term.
    records_.assign(env.next_id(), nullptr);
    for (const auto& [id, rec] : env.variables()) records_[id] = &rec;
    name_ok_.assign(records_.size(), false);
  }

  // The text of one expression. `zero_terms` (objective only) lists the
  // constraint variables; those the objective does not name get "+ 0 name".
  Status expression(const Expression& e, const std::vector<VarId>* zero_terms, bool is_objective);
  Status bound_lines();

 private:
  // The steps of `expression`: the bracket of quadratic items, the linear
  // items, the zero terms; each says whether it wrote any. With
  // `mark_named`, the variables written are marked in `named_`.
  Result<bool> quadratic_items(const Expression& e, bool mark_named, bool is_objective);
  Result<bool> linear_items(const Expression& e, bool mark_named, bool any_quadratic);
  Status zero_term_items(const std::vector<VarId>& zero_terms, bool any_quadratic, bool& any_linear);
  Result<const VariableRecord*> record(VarId id) const {
    const VariableRecord* rec = id < records_.size() ? records_[id] : nullptr;
    if (rec == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(id));
    return rec;
  }
  // The name of a term variable, refused where the reader would take it apart.
  Result<const std::string*> term_name(VarId id) {
    if (id < name_ok_.size() && name_ok_[id]) return &records_[id]->name;
    return checked_term_name(id);
  }
  Result<const std::string*> checked_term_name(VarId id);
  // A sign-separated number: "- 3" / "+ 3", or "3" / "- 3" for the first piece.
  void signed_number(double v, bool first);
  void part_break() {
    if (!parts_empty_) out_ += ' ';
    parts_empty_ = false;
  }

  const Environment& env_;
  std::string& out_;
  bool parts_empty_ = true;
  std::vector<bool> named_;
  std::vector<const VariableRecord*> records_;
  // Names already accepted by `term_name`.
  std::vector<bool> name_ok_;
};

Result<const std::string*> Writer::checked_term_name(VarId id) {
  OV_TRY(const VariableRecord* rec, record(id));
  if (rec->vtype == Vtype::InvertedBinary) {
    return translation_error("LP files cannot contain inverted binary variables in expressions: " + rec->name);
  }
  if (rec->name.find_first_of("(),") != std::string::npos) {
    return translation_error("variable name '" + rec->name +
                       "' cannot be written in an LP expression: '(', ')' and ',' do not read back");
  }
  name_ok_[id] = true;
  return &rec->name;
}

void Writer::signed_number(double v, bool first) {
  if (std::signbit(v)) {
    out_ += "- ";
    write_number(out_, -v);
    return;
  }
  if (!first) out_ += "+ ";
  write_number(out_, v);
}

// A NaN right-hand side or bound has no meaning a solver could read.
Status check_not_nan(double v) {
  if (!std::isnan(v)) return ok_status();
  return translation_error("LP files cannot contain NaN right-hand sides or bounds");
}

Status check_finite(double v) {
  if (std::isfinite(v)) return ok_status();
  return translation_error("LP files cannot contain non-finite coefficients, is " + number_text(v));
}

Status Writer::expression(const Expression& e, const std::vector<VarId>* zero_terms, bool is_objective) {
  parts_empty_ = true;
  if (zero_terms) named_.assign(env_.next_id(), false);
  const std::size_t start = out_.size();
  OV_TRY(const bool any_quadratic, quadratic_items(e, zero_terms != nullptr, is_objective));
  if (e.higher_order()) {
    for (const auto& entry : *e.higher_order()) {
      if (!is_zero(entry.value)) {
        return translation_error("cannot create an LP file from a model with higher order terms");
      }
    }
  }
  if (any_quadratic) {
    out_ += is_objective ? " ] / 2" : " ]";
  }
  // Linear items, then the zero terms, then the constant.
  OV_TRY(bool any_linear, linear_items(e, zero_terms != nullptr, any_quadratic));
  const bool has_constant = !is_zero(e.offset());
  const double constant = e.offset();
  if (has_constant) OV_CHECK(check_finite(constant));
  if (zero_terms) OV_CHECK(zero_term_items(*zero_terms, any_quadratic, any_linear));
  if (has_constant) {
    part_break();
    signed_number(constant, false);
  }
  if (is_objective && out_.size() > start) out_.insert(start, 1, ' ');
  return ok_status();
}

Result<bool> Writer::quadratic_items(const Expression& e, bool mark_named, bool is_objective) {
  // Quadratic items first, in brackets, read from the parts in the order of
  // the ordered term walk (quadratic row by row, then higher order, then
  // linear by id, the constant last), zero biases skipped.
  bool any_quadratic = false;
  if (!e.quadratic()) return any_quadratic;
  for (const TwoVarTerm& row : e.quadratic()->adj()) {
    for (const OneVarTerm& col : row.neighborhood.terms) {
      if (is_zero(col.bias)) continue;
      const double k = is_objective ? 2 * col.bias : col.bias;
      OV_CHECK(check_finite(k));
      OV_TRY(const std::string* x, term_name(row.idx));
      OV_TRY(const std::string* y, term_name(col.idx));
      if (mark_named) named_[row.idx] = named_[col.idx] = true;
      if (!any_quadratic) {
        part_break();
        out_ += '[';
      }
      part_break();
      signed_number(k, !any_quadratic);
      any_quadratic = true;
      out_ += ' ';
      out_ += *x;
      out_ += " * ";
      out_ += *y;
    }
  }
  return any_quadratic;
}

Result<bool> Writer::linear_items(const Expression& e, bool mark_named, bool any_quadratic) {
  bool any_linear = false;
  for (const OneVarTerm& t : e.linear().biases()) {
    if (is_zero(t.bias)) continue;
    OV_CHECK(check_finite(t.bias));
    OV_TRY(const std::string* x, term_name(t.idx));
    if (mark_named) named_[t.idx] = true;
    part_break();
    // After the bracket, the first linear piece takes the joining "+".
    signed_number(t.bias, !any_linear && !any_quadratic);
    any_linear = true;
    out_ += ' ';
    out_ += *x;
  }
  return any_linear;
}

Status Writer::zero_term_items(const std::vector<VarId>& zero_terms, bool any_quadratic, bool& any_linear) {
  for (VarId id : zero_terms) {
    if (id < named_.size() && named_[id]) continue;
    OV_TRY(const std::string* x, term_name(id));
    part_break();
    // The joining "+" after a bracket stands before the zero term's own.
    if (any_quadratic && !any_linear) out_ += "+ ";
    out_ += "+ 0 ";
    out_ += *x;
    any_linear = true;
  }
  return ok_status();
}

Status Writer::bound_lines() {
  bool first = true;
  auto line = [&] {
    if (!first) out_ += '\n';
    first = false;
    out_ += ' ';
  };
  for (const auto& [id, rec] : env_.variables()) {
    switch (rec.vtype) {
      case Vtype::Binary:
      case Vtype::InvertedBinary: continue;
      case Vtype::Spin: return translation_error("LP files cannot contain variables of type SPIN");
      case Vtype::Integer:
      case Vtype::Real: break;
    }
    const Bound& lo = rec.bounds.lower;
    const Bound& up = rec.bounds.upper;
    if (lo.is_value()) OV_CHECK(check_not_nan(lo.number()));
    if (up.is_value()) OV_CHECK(check_not_nan(up.number()));
    line();
    if (lo.is_unbounded()) {
      out_ += rec.name;
      out_ += " free";
      if (up.is_value()) {
        // Stated free first, so that the upper statement leaves the lower
        // side unbounded instead of at its default 0.
        line();
        out_ += rec.name;
        out_ += " <= ";
        write_number(out_, up.number());
      }
    } else if (up.is_unbounded()) {
      out_ += rec.name;
      out_ += " >= ";
      write_number(out_, lo.number());
    } else {
      write_number(out_, lo.number());
      out_ += " <= ";
      out_ += rec.name;
      out_ += " <= ";
      write_number(out_, up.number());
    }
  }
  out_ += '\n';
  return ok_status();
}

void append_packed(std::string& out, const std::vector<std::string>& names) {
  out += ' ';
  const std::vector<std::string> lines = pack_names(names, kPackLimit);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
    // Names that spell a header ("end", "user cuts") would end the list:
    // the line's last name once more makes it a list again (a repeated name
    // changes nothing there).
    if (reads_as_header(lines[i])) {
      const std::size_t blank = lines[i].rfind(' ');
      out += ' ';
      out += blank == std::string::npos ? lines[i] : lines[i].substr(blank + 1);
    }
  }
}

Status check_constraint_key(const std::string& key) {
  const bool bad_char = key.find_first_of("\\:<>=\n\r") != std::string::npos;
  // The reader trims the label, so trailing white space would be lost.
  const bool trailing_space = text::trim_white_space(key).size() != key.size();
  if (bad_char || trailing_space) {
    return translation_error("constraint name '" + key +
                       "' cannot be written to an LP file: it holds one of '\\', ':', '<', '>', '=', a line "
                       "break or trailing white space");
  }
  return ok_status();
}

// Room for the whole text at a guess (a few dozen bytes per term, row and
// variable), so that the buffer is rarely copied while it grows; pages of
// room never written are never touched.
std::size_t text_size_hint(const Model& model, std::size_t variables) {
  auto terms = [](const Expression& e) {
    std::size_t k = e.linear().size();
    if (e.quadratic()) {
      for (const TwoVarTerm& row : e.quadratic()->adj()) k += row.neighborhood.terms.size();
    }
    return k;
  };
  std::size_t size = 256 + 2 * model.name().size() + 40 * (terms(model.objective()) + variables);
  for (const auto& entry : model.constraints()) size += 40 + entry.key.size() + 32 * terms(entry.value.lhs());
  return size;
}

}  // namespace

std::vector<std::string> pack_names(const std::vector<std::string>& names, std::size_t limit) {
  std::vector<std::string> lines;
  std::string current;
  for (const std::string& name : names) {
    if (current.size() + name.size() <= limit) {
      if (!current.empty()) current += ' ';
      current += name;
      continue;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    current = name;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

Result<std::string> render_model(const Model& model) {
  if (model.name().find_first_of("\n\r") != std::string::npos) {
    return translation_error("model name '" + model.name() + "' cannot be written to an LP file: it holds a line break");
  }
  // Collected before the environment's lock is taken: these walks lock it.
  const translate::ModelVariableLists lists = translate::model_variable_lists(model);
  const std::vector<VarId>& constraint_vars = lists.constraints;
  const std::vector<VarId>& model_vars = lists.model;
  auto env = model.environment().read();

  std::string out;
  out.reserve(text_size_hint(model, env->size()));
  out += "\\ Model ";
  out += model.name();
  out += "\n\\ Problem name: ";
  out += model.name();
  out += "\n\n";
  out += to_text(model.sense());
  out += '\n';
  Writer w(*env, out);
  OV_CHECK(w.expression(model.objective(), &constraint_vars, true));
  out += "\nSubject To\n";
  bool first = true;
  for (const auto& entry : model.constraints()) {
    OV_CHECK(check_constraint_key(entry.key));
    OV_CHECK(check_not_nan(entry.value.rhs()));
    if (!first) out += '\n';
    first = false;
    out += ' ';
    out += entry.key;
    out += ": ";
    OV_CHECK(w.expression(entry.value.lhs(), nullptr, false));
    out += ' ';
    out += to_text(entry.value.comparator()) == "==" ? "=" : to_text(entry.value.comparator());
    out += ' ';
    write_number(out, entry.value.rhs());
  }
  out += "\nBounds\n";
  OV_CHECK(w.bound_lines());

  std::vector<std::string> binaries;
  std::vector<std::string> generals;
  for (VarId id : model_vars) {
    const VariableRecord* rec = env->find(id);
    if (rec == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(id));
    if (rec->vtype == Vtype::Binary) binaries.push_back(rec->name);
    if (rec->vtype == Vtype::Integer) generals.push_back(rec->name);
  }
  if (!binaries.empty()) {
    out += "Binaries\n";
    append_packed(out, binaries);
    out += '\n';
  }
  if (!generals.empty()) {
    out += "Generals\n";
    append_packed(out, generals);
  }
  out += "\nEnd";
  return out;
}

Result<std::optional<std::string>> write_model(const Model& model, const std::optional<std::string>& path) {
  OV_TRY(std::string text, render_model(model));
  if (!path) return std::optional<std::string>(std::move(text));
  OV_CHECK(translate::write_text_file(text, *path));
  return std::optional<std::string>();
}

}  // namespace ov::lp
