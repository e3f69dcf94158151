// Model texts. The listing holds the environment's read lock once for the
// whole walk (names, types and bounds of every variable) and looks names up
// through a dense table when there are many terms.
#include "io/model/model_text.h"

#include <array>
#include <vector>

#include "error/internal_failure.h"
#include "io/constr_coll/collection_text.h"
#include "io/expr/expression_text.h"
#include "io/name_lookup.h"
#include "io/number_forms.h"

namespace ov::model {
namespace {

// Ends in an internal failure instead of returning, so the print mode never reaches a writer.
[[noreturn]] void refuse_print_mode() {
  fail("internal error: entered unreachable code: cannot format Model for PySol opts");
}

// Reserved modes are checked before print modes; only a plain mode gets past both checks to the
// writers.
void check_mode(const FormatMode& mode) {
  if (mode.is_reserved()) not_implemented();
  if (mode.is_print()) refuse_print_mode();
}

// For a later negative bias, the number's own sign is dropped and "- " is written as a separate
// word: -2.5 writes "- ", then "-2.5", then erases the "-", giving "- 2.5 * ". A bias of 1 or -1
// writes no digits and no " * ", so the name follows the sign directly.
void append_coefficient(std::string& out, bool first, double bias) {
  if (bias == 1.0) {
    if (!first) out += "+ ";
    return;
  }
  if (bias == -1.0) {
    out += first ? "-" : "- ";
    return;
  }
  if (first) {
    write_number(out, bias);
  } else if (bias < 0) {
    out += "- ";
    std::size_t at = out.size();
    write_number(out, bias);
    out.erase(at, 1);  // the number's own "-"
  } else {
    out += "+ ";
    write_number(out, bias);
  }
  out += " * ";
}

// Estimates how many name lookups the listing will make: one per linear term, one per stored
// quadratic neighbour, and three per higher-order entry. NameLookup uses this count only to decide
// whether to build its dense table.
std::size_t term_count(const Expression& e) {
  std::size_t n = e.linear().size();
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) n += row.neighborhood.terms.size();
  }
  if (e.higher_order()) n += e.higher_order()->size() * 3;
  return n;
}

class ListingWriter {
 public:
  ListingWriter(LineWriter& w, const Environment& env, std::size_t lookups)
      : w_(w), env_(env), names_(env, lookups) {}

  // Higher-order terms in storage order, quadratic rows ascending, linear
  // terms ascending, then the offset; zero biases skipped.
  Status write_terms(const Expression& e) {
    if (e.higher_order()) {
      for (const auto& entry : *e.higher_order()) {
        if (entry.value == 0.0) continue;
        // `ids_` is reused across entries, so there is one buffer for the whole walk rather than
        // an allocation per term.
        higher_order::key_to_indices_into(entry.key, ids_);
        OV_CHECK(term(ids_, entry.value));
      }
    }
    if (e.quadratic()) {
      for (const auto& row : e.quadratic()->adj()) {
        for (const auto& col : row.neighborhood.terms) {
          if (col.bias == 0.0) continue;
          const VarId pair[2] = {row.idx, col.idx};
          OV_CHECK(term(pair, col.bias));
        }
      }
    }
    for (const auto& t : e.linear().biases()) {
      if (t.bias == 0.0) continue;
      OV_CHECK(term(std::span<const VarId>(&t.idx, 1), t.bias));
    }
    // As the first term the offset keeps its own sign ("-3"). After other terms it becomes "- 3"
    // or "+ 3", built as a single token so the sign and the number stay on the same line.
    double offset = e.offset();
    if (offset != 0.0) {
      scratch_.clear();
      if (w_.first_term()) {
        write_number(scratch_, offset);
      } else {
        w_.separator();
        if (offset < 0) {
          scratch_ += "- ";
          std::size_t at = scratch_.size();
          write_number(scratch_, offset);
          scratch_.erase(at, 1);
        } else {
          scratch_ += "+ ";
          write_number(scratch_, offset);
        }
      }
      w_.write_token(scratch_);
    }
    // Resets the flag so that the next expression starts without a leading "+ ". An expression
    // with no non-zero terms writes nothing and leaves the flag true.
    w_.set_first_term(true);
    return ok_status();
  }

  Status write_listing(const Model& model) {
    scratch_.assign("Model: ");
    scratch_ += model.name();
    w_.write_token(scratch_);

    w_.newline();
    w_.write_token(to_text(model.sense()));
    w_.indent_more();
    w_.newline();
    OV_CHECK(write_terms(model.objective()));
    w_.indent_less();

    const ConstraintCollection& constraints = model.constraints();
    if (!constraints.empty()) {
      w_.newline();
      w_.write_token("Subject To");
      w_.indent_more();
      w_.newline();
      bool first = true;
      for (const auto& entry : constraints) {
        if (!first) w_.newline();
        first = false;
        scratch_.assign(entry.key);
        scratch_ += ": ";
        w_.write_token(scratch_);
        // Wrapped lines of a constraint are indented two places deeper than its label.
        w_.indent_more();
        OV_CHECK(write_terms(entry.value.lhs()));
        w_.write_word(to_text(entry.value.comparator()));
        scratch_.clear();
        write_number(scratch_, entry.value.rhs());
        w_.write_token(scratch_);
        w_.indent_less();
      }
      // Undoes the indent_more after "Subject To".
      w_.indent_less();
    }

    write_bounds();
    write_type_sections();
    return ok_status();
  }

 private:
  // Separators go only between terms. The coefficient and every factor name are written as one
  // token, so a term moves to a new line whole and is never split.
  Status term(std::span<const VarId> ids, double bias) {
    if (!w_.first_term()) w_.separator();
    scratch_.clear();
    append_coefficient(scratch_, w_.first_term(), bias);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) scratch_ += " * ";
      const std::string* name = names_.find(ids[i]);
      // Returns before the token is written, so the listing's text ends at the previous term.
      if (name == nullptr) [[unlikely]] return names_.missing(ids[i]);
      scratch_ += *name;
    }
    w_.write_token(scratch_);
    w_.set_first_term(false);
    return ok_status();
  }

  void number_token(double x) {
    scratch_.clear();
    write_number(scratch_, x);
    w_.write_token(scratch_);
  }

  // Only integer and real variables get a line. "Bounds" is written before the first of them and
  // is absent when there are none. A lower bound of 0 and an upper bound of 5 give "0 <= x <= 5";
  // with neither bound the line is "x unbounded".
  void write_bounds() {
    bool first = true;
    for (const auto& entry : env_.variables()) {
      const VariableRecord& r = entry.value;
      if (r.vtype != Vtype::Integer && r.vtype != Vtype::Real) continue;
      if (first) {
        w_.newline();
        w_.write_token("Bounds");
        w_.indent_more();
        w_.newline();
      } else {
        w_.newline();
      }
      first = false;
      const Bound& lower = r.bounds.lower;
      const Bound& upper = r.bounds.upper;
      if (lower.is_value()) {
        number_token(lower.number());
        w_.write_word("<=");
        w_.write_token(r.name);
        if (upper.is_value()) {
          w_.write_word("<=");
          number_token(upper.number());
        }
      } else if (upper.is_value()) {
        w_.write_token(r.name);
        w_.write_word("<=");
        number_token(upper.number());
      } else {
        w_.write_token(r.name);
        w_.separator();
        w_.write_token("unbounded");
      }
    }
    // The indent is only undone when the heading was written, which is the only case where it was
    // opened.
    if (!first) w_.indent_less();
  }

  void write_type_sections() {
    // Indexing by the cast Vtype value needs every such value to be below 5. Sections appear in
    // that numeric order, and names appear in environment order.
    std::array<std::vector<const std::string*>, 5> by_type;
    for (const auto& entry : env_.variables()) {
      by_type[static_cast<std::size_t>(entry.value.vtype)].push_back(&entry.value.name);
    }
    for (std::size_t t = 0; t < by_type.size(); ++t) {
      if (by_type[t].empty()) continue;
      w_.newline();
      w_.write_token(to_text(static_cast<Vtype>(t)));
      w_.indent_more();
      w_.newline();
      bool first = true;
      for (const std::string* name : by_type[t]) {
        if (!first) w_.separator();
        first = false;
        w_.write_token(*name);
      }
      w_.indent_less();
    }
  }

  LineWriter& w_;
  const Environment& env_;
  NameLookup names_;
  std::string scratch_;
  std::vector<VarId> ids_;
};

}  // namespace

std::string coefficient_text(bool first, double bias) {
  std::string out;
  append_coefficient(out, first, bias);
  return out;
}

// The lookups are counted before the read lock is taken. The guard `env` then holds the lock until
// the listing returns.
Status write_listing(LineWriter& writer, const Model& model) {
  std::size_t lookups = term_count(model.objective());
  for (const auto& entry : model.constraints()) lookups += term_count(entry.value.lhs());
  auto env = model.environment().read();
  ListingWriter listing(writer, *env, lookups);
  return listing.write_listing(model);
}

Status fmt_model_str(const Model& model, const FormatMode& mode, std::string& out) {
  check_mode(mode);
  LineWriter writer;
  OV_CHECK(write_listing(writer, model));
  // A listing is as long as the model: hand the text over rather than copy
  // it into a second block of that size.
  if (out.empty()) {
    out = writer.take_text();
  } else {
    // When `out` already holds text, the listing is appended by copying.
    out += writer.text();
  }
  return ok_status();
}

// Constraints are always written in the plain mode, whatever `mode` is.
Status fmt_model_repr(const Model& model, const FormatMode& mode, std::string& out) {
  check_mode(mode);
  const std::size_t start = out.size();
  out += "Model(name=";
  out += model.name();
  out += ", sense=";
  out += to_text(model.sense());
  out += ", objective=";
  Status status = expr::write_expression(out, model.objective());
  if (status.ok()) {
    out += ", constraints=";
    status = constr_coll::fmt_constraint_collection(model.constraints(), FormatMode::plain(), out);
  }
  // On failure `out` is cut back to its length on entry, so no partial summary remains after the
  // caller's earlier text.
  if (!status.ok()) {
    out.resize(start);
    return status;
  }
  out += ')';
  return ok_status();
}

}  // namespace ov::model
