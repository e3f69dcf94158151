// Debug form of name sets.
#include "transform/base/name_set.h"

#include "error/error.h"

namespace ov {

void NameSet::fmt_debug(std::string& out) const {
  out += '{';
  bool first = true;
  for (const auto& e : map_) {
    if (!first) out += ", ";
    first = false;
    write_debug_string(out, e.key);
  }
  out += '}';
}

}  // namespace ov
