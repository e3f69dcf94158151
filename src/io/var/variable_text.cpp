// Variable texts. Each reads the variable's record once, under one hold of
// the environment's read lock taken by the core accessor; no lock is held
// while the text is written.
#include "io/var/variable_text.h"

#include "error/internal_failure.h"
#include "io/number_forms.h"

namespace ov::var {
namespace {

[[noreturn]] void refuse_print_mode() {
  fail("internal error: entered unreachable code: cannot format VarRef as Solution.");
}

// The bounds suffix of integer and real variables: only the finite sides.
void write_bounds_suffix(std::string& out, const Bounds& b) {
  bool lower = b.lower.is_value();
  bool upper = b.upper.is_value();
  if (!lower && !upper) return;
  out += '(';
  if (lower) {
    out += "lower=";
    write_number_zero_rule(out, b.lower.number());
  }
  if (upper) {
    if (lower) out += ", ";
    out += "upper=";
    write_number_zero_rule(out, b.upper.number());
  }
  out += ')';
}

}  // namespace

void fmt_variable_repr(const Variable& variable, const FormatMode& mode, std::string& out) {
  if (mode.is_reserved()) {
    variable.write_debug(out);
    return;
  }
  if (mode.is_print()) refuse_print_mode();
  auto record = variable.record();
  if (!record.ok()) {
    out += "DeletedVariable(id=";
    write_integer(out, static_cast<std::uint64_t>(variable.id()));
    out += ", env=";
    write_integer(out, variable.env().id());
    out += ')';
    return;
  }
  out += "Variable(name=\"";
  out += record->name;
  out += "\", vtype=";
  out += to_text(record->vtype);
  out += ", id=";
  write_integer(out, static_cast<std::uint64_t>(variable.id()));
  out += ", env=";
  write_integer(out, variable.env().id());
  out += ')';
}

void fmt_variable_str(const Variable& variable, const FormatMode& mode, std::string& out) {
  if (mode.is_reserved()) {
    variable.write_display(out);
    return;
  }
  if (mode.is_print()) refuse_print_mode();
  auto record = variable.record();
  if (!record.ok()) {
    out += "<deleted>";
    return;
  }
  out += record->name;
  out += ": ";
  out += to_text(record->vtype);
  if (record->vtype == Vtype::Integer || record->vtype == Vtype::Real) {
    write_bounds_suffix(out, record->bounds);
  }
}

}  // namespace ov::var
