// `PyLogElement`: a copy of one entry of an execution log. The copy leaves
// out what only mapping back reads (the entry's record and the passes that
// ran), which Python never sees, so the object holds no Python reference.
#pragma once

#include "python/binding/binding.h"
#include "transform/execution/log.h"

namespace ov::py {

struct PyLogElement {
  using Value = LogElement;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A new list of new `PyLogElement` objects, one per entry, in order.
PyResult<Ref> log_to_py(const ExecutionLog& log);

}  // namespace ov::py
