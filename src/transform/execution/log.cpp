// Copies of execution logs.
#include "transform/execution/log.h"

namespace ov {

std::vector<LogElement> LogElement::clone(const std::vector<LogElement>& log) {
  std::vector<LogElement> out;
  out.reserve(log.size());
  for (const LogElement& e : log) {
    LogElement c;
    c.timing = e.timing;
    c.pass_name = e.pass_name;
    // Nested logs are cloned recursively, so the copy holds its own vectors at every depth.
    if (e.components) c.components = clone(*e.components);
    c.kind = e.kind;
    // `record` and `ran` point to const data and stay shared with the source entry.
    c.record = e.record;
    c.ran = e.ran;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace ov
