// The text of an environment: its id and the names of its variables in
// insertion order, "Environment 4\n  x, y, z".
#pragma once

#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "io/format_mode.h"

namespace ov::env {

// The caller holds the environment's read lock and passes its contents.
// Plain: the text above; reserved and print: internal failures.
void fmt_environment(const Environment& environment, const FormatMode& mode, std::string& out);

// The names of all variables in insertion order.
std::vector<std::string> variable_names(const Environment& environment);

}  // namespace ov::env
