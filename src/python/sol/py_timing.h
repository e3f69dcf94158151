// `PyTiming`, a timing value owned by its object (copied in and out, never
// shared with a solution), and `PyTimer`, a start time from which timings are
// made. Neither holds a lock: the object's borrow word and the interpreter
// lock keep reads and writes apart.
#pragma once

#include "core/timing.h"
#include "python/binding/args.h"

namespace ov::py {

struct PyTiming {
  using Value = Timing;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

struct PyTimer {
  using Value = SystemTime;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A `PyTiming` argument: a copy of its value, read under a shared borrow.
struct TimingArg {
  Timing timing;
  static PyResult<TimingArg> from_py(PyObject* o);
};

}  // namespace ov::py
