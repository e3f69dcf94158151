// The one-line text of an expression, as Python's str shows it:
// "-x y z + 4 x y + z^2 + x - 2.5 y - 3". Terms are grouped by their number
// of variables (three or more, two, one, then the offset), a coefficient of 1
// is left out, and a fixed chain of replacements settles the blanks around
// the signs. The text takes no mode: every mode gives the same text.
#pragma once

#include <string>
#include <string_view>

#include "core/expression/expression.h"
#include "error/result.h"

namespace ov::expr {

// Appends the text. The caller holds the expression's read lock; the names
// are read under one hold of the environment's read lock. A term of a
// variable that was removed from the environment gives `VariableNotExisting`
// with its id, and nothing is appended.
Status write_expression(std::string& out, const Expression& expression);
Result<std::string> render_expression(const Expression& expression);
// The formatter behind Python's str.
inline Status fmt_expression(const Expression& expression, std::string& out) {
  return write_expression(out, expression);
}

namespace detail {
// The replacement chain of the text on an already joined text: " -" -> " - ",
// " +" -> " + ", white-space runs -> " ", "+ -" -> "-", in that order.
std::string sign_chain(std::string_view joined);
}  // namespace detail

}  // namespace ov::expr
