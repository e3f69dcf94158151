/*
 * Converts between core solutions and timings and Python: an argument yields a new handle to a
 * `PySolution`'s shared solution, and results are wrapped in new objects.
 */
#include "python/transform/solution_bridge.h"

#include "python/sol/py_solution.h"
#include "python/sol/py_timing.h"

namespace ov::py {

PyResult<SolutionRefArg> SolutionRefArg::from_py(PyObject* o) {
  OV_PY_TRY(SelfRef<PySolution> b, extract_ref<PySolution>(o));
  return SolutionRefArg{b.value()};
}

// Wraps the value in a new shared holder.
PyResult<Ref> solution_to_py(Solution solution) { return shared_solution_to_py(Shared<Solution>::make(std::move(solution))); }

PyResult<Ref> shared_solution_to_py(Shared<Solution> solution) { return new_object<PySolution>(std::move(solution)); }

PyResult<Ref> timing_to_py(const Timing& timing) { return new_object<PyTiming>(timing); }

}  // namespace ov::py
