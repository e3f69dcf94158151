// The two checks every operation on two operands runs before it changes
// anything: both belong to one environment (same environment id; equal
// contents do not count), and a variable operand still exists.
#pragma once

#include "core/environment/variable.h"

namespace ov {

inline Status check_same_environment(const SharedEnvironment& a, const SharedEnvironment& b) {
  if (a.id() != b.id()) return Error(ErrorKind::DifferentEnvironments);
  return ok_status();
}

// Environment check, then existence check of x.
inline Status check_variable_operand(const SharedEnvironment& env, const Variable& x) {
  OV_CHECK(check_same_environment(env, x.env()));
  return x.ensure_exists();
}

}  // namespace ov
