// The solution and timing objects the transformation classes exchange with
// Python: a `PySolution` argument (the object itself, no attribute
// fallback), new `PySolution` and `PyTiming` objects, and the hand-over of a
// solution that a pass written in Python returns.
#pragma once

#include <optional>

#include "core/solution/solution.h"
#include "core/timing.h"
#include "core/util/shared.h"
#include "python/binding/binding.h"

namespace ov::py {

// A `PySolution` argument: a new handle to its shared solution, the object
// borrowed only while the handle is taken.
struct SolutionRefArg {
  Shared<Solution> solution;
  static PyResult<SolutionRefArg> from_py(PyObject* o);
};

// A new `PySolution` holding `solution` in a new holder.
PyResult<Ref> solution_to_py(Solution solution);
PyResult<Ref> shared_solution_to_py(Shared<Solution> solution);
// A new `PyTiming` holding a copy of `timing`.
PyResult<Ref> timing_to_py(const Timing& timing);

}  // namespace ov::py
