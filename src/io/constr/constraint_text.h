// The texts of a constraint: its left side (the expression text), its
// comparator and its right-hand side, "x + 2 y <= 3". The plain mode writes
// a right-hand side of either zero as "0"; the reserved mode gives the repr
// as a structural text instead.
#pragma once

#include <string>

#include "core/model/constraint.h"
#include "error/result.h"
#include "io/format_mode.h"

namespace ov::constr {

// Plain: "lhs op rhs"; reserved: the same with the right-hand side always in
// the plain number form; print: an internal failure. A removed variable in
// the left side gives `VariableNotExisting` and nothing is appended.
Status fmt_constraint_str(const Constraint& constraint, const FormatMode& mode, std::string& out);
// Plain: the str text; reserved: "Constraint { lhs: …, rhs: …, comparator:
// …, name: \"…\", auto_name: … }"; print: an internal failure.
Status fmt_constraint_repr(const Constraint& constraint, const FormatMode& mode, std::string& out);

}  // namespace ov::constr
