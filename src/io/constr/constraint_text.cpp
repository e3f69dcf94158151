// Constraint texts. The left side is rendered first into the caller's
// buffer; on a missing variable the buffer is cut back to where it was, so
// a failed call appends nothing.
#include "io/constr/constraint_text.h"

#include "error/internal_failure.h"
#include "io/expr/expression_text.h"
#include "io/number_forms.h"

namespace ov::constr {
namespace {

[[noreturn]] void refuse_print_mode() {
  fail("internal error: entered unreachable code: cannot format Constraint for PySol opts");
}

std::string_view comparator_name(Comparator c) {
  switch (c) {
    case Comparator::Eq:
      return "Eq";
    case Comparator::Le:
      return "Le";
    case Comparator::Ge:
      return "Ge";
  }
  return "Eq";
}

}  // namespace

Status fmt_constraint_str(const Constraint& constraint, const FormatMode& mode, std::string& out) {
  if (mode.is_print()) refuse_print_mode();
  OV_CHECK(expr::write_expression(out, constraint.lhs()));
  out += ' ';
  out += to_text(constraint.comparator());
  out += ' ';
  if (mode.is_plain()) {
    write_number_zero_rule(out, constraint.rhs());
  } else {
    write_number(out, constraint.rhs());
  }
  return ok_status();
}

Status fmt_constraint_repr(const Constraint& constraint, const FormatMode& mode, std::string& out) {
  if (mode.is_print()) refuse_print_mode();
  if (mode.is_plain()) return fmt_constraint_str(constraint, FormatMode::plain(), out);
  out += "Constraint { lhs: ";
  constraint.lhs().fmt_debug(out);
  out += ", rhs: ";
  write_debug_number(out, constraint.rhs());
  out += ", comparator: ";
  out += comparator_name(constraint.comparator());
  out += ", name: ";
  write_debug_string(out, constraint.name());
  out += ", auto_name: ";
  out += constraint.auto_name() ? "true" : "false";
  out += " }";
  return ok_status();
}

}  // namespace ov::constr
