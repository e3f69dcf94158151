// The two texts of a variable. The repr names the variable with its type, id
// and environment id; the str gives its name and type, with the finite bounds
// of integer and real variables. A variable removed from its environment is
// not an error here: the repr writes "DeletedVariable(…)" and the str
// "<deleted>" (the Python layer checks existence first and raises instead).
#pragma once

#include <string>

#include "core/environment/variable.h"
#include "io/format_mode.h"

namespace ov::var {

// Plain: `Variable(name="x", vtype=Binary, id=0, env=12)`; reserved: the
// core's debug text; print: an internal failure.
void fmt_variable_repr(const Variable& variable, const FormatMode& mode, std::string& out);
// Plain: "x: Binary", "n: Integer(lower=0, upper=10)"; reserved: the core's
// display text; print: an internal failure.
void fmt_variable_str(const Variable& variable, const FormatMode& mode, std::string& out);

}  // namespace ov::var
