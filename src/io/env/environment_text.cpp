// Environment text. The names come straight from the records the caller's
// read lock protects, so no lookup can fail.
#include "io/env/environment_text.h"

#include "error/internal_failure.h"
#include "io/number_forms.h"

namespace ov::env {

std::vector<std::string> variable_names(const Environment& environment) {
  std::vector<std::string> names;
  names.reserve(environment.size());
  for (const auto& entry : environment.variables()) names.push_back(entry.value.name);
  return names;
}

void fmt_environment(const Environment& environment, const FormatMode& mode, std::string& out) {
  if (mode.is_reserved()) fail_not_implemented();
  if (mode.is_print()) {
    fail("internal error: entered unreachable code: cannot format Environment for PySol opts");
  }
  out += "Environment ";
  write_integer(out, environment.id());
  out += "\n  ";
  bool first = true;
  for (const auto& entry : environment.variables()) {
    if (!first) out += ", ";
    first = false;
    out += entry.value.name;
  }
}

}  // namespace ov::env
