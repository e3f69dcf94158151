#include "python/transform/solution_bridge.h"

#include "python/binding/classes.h"

namespace ov::py {

PyResult<SolutionRefArg> SolutionRefArg::from_py(PyObject* o) {
  OV_PY_TRY(SelfRef<PySolution> b, extract_ref<PySolution>(o));
  fail("solutions are not available yet");
}

PyResult<Ref> solution_to_py(Solution solution) { return shared_solution_to_py(Shared<Solution>::make(std::move(solution))); }

PyResult<Ref> shared_solution_to_py(Shared<Solution>) { fail("solutions are not available yet"); }

PyResult<Ref> timing_to_py(const Timing&) { fail("timings are not available yet"); }

}  // namespace ov::py
