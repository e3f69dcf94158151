// `PyIfElsePass`: construction only. The condition must be callable; the
// branches are `PyPipeline` objects, held by reference through adapters and
// read (for their requirements and their depth) as they are at construction.
#include "python/transform/py_ifelse_pass.h"

#include <algorithm>

#include "python/binding/members.h"
#include "python/transform/adapters/condition.h"
#include "python/transform/adapters/pipeline.h"
#include "python/transform/gc_visit.h"
#include "python/transform/py_pass.h"
#include "python/transform/py_pipeline.h"

namespace ov::py {
namespace {

// Steps run in a fixed order: the callable test, the branch adapters, the depth check, and only
// then the pass. So each refusal happens before anything is numbered.
PyResult<Ref> if_else_new(PyTypeObject* cls, std::vector<std::string> required, PyObject* condition,
                          PipelineArg then, PipelineArg otherwise, std::optional<std::string> name) {
  // A non-callable condition fails here, at construction, instead of during a run.
  if (PyCallable_Check(condition) == 0) {
    return PythonError::with_static(type_error, "The parameter 'condition' must be a callable");
  }
  // Each adapter holds a reference to its `PyPipeline` object. The branch requirements and depths
  // are read from that object now.
  auto then_branch = std::make_unique<PyPipelineAdapter>(std::move(then.object));
  auto otherwise_branch = std::make_unique<PyPipelineAdapter>(std::move(otherwise.object));
  // Before the pass is made, so a refused one takes no number.
  OV_PY_CHECK(check_nesting_depth(1 + std::max(then_branch->nesting_depth(), otherwise_branch->nesting_depth())));
  // `Ref::borrow` takes a new reference to the condition, owned from here on by the `PyCondition`.
  // The condition and both adapters move into the pass.
  IfElsePass pass(std::move(required), std::make_unique<PyCondition>(Ref::borrow(condition)),
                  std::move(then_branch), std::move(otherwise_branch), std::move(name));
  return new_object_of_type<PyIfElsePass>(cls, std::optional<IfElsePass>(std::move(pass)));
}

constexpr const char* kIfElseNewDoc =
    "Parameters\n----------\nrequires : sequence of str\n"
    "    The names of the passes that must run before this one (those the condition reads).\n"
    "condition : callable\n"
    "    Called with a copy of the `PyAnalysisCache`; must return a bool (or a NumPy bool):\n"
    "    True runs `then`, False runs `otherwise`. Any other result (even 1 or None) fails the\n"
    "    run with `PyIfElsePassError`. The result is stored in the cache under the pass's name\n"
    "    as an `IfElseInfo`.\n"
    "then, otherwise : PyPipeline\n    The branches.\nname : str, optional\n"
    "    The pass's name; a numbered default when absent.\n\n"
    "Raises\n------\nTypeError\n    If `condition` is not callable.";

using M = Members<PyIfElsePass>;
const MemberDef kMembers[] = {
    M::constructor<"PyIfElsePass(requires, condition, then, otherwise, name=None)", &if_else_new>(
        kIfElseNewDoc),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyIfElsePass, kSubclassable,
         "Runs one of two pipelines, chosen by a condition on the analysis cache.\n\n"
         "It has no members to read or call: hand it to `PyPassManager` or `PyPipeline`, which keep a\n"
         "copy (`PyPipeline.passes` gives a new `PyIfElsePass` in its place); their `str` and `repr`\n"
         "show its name, and their `repr` its requirements."
         OV_THREAD_BOUND_DOC(" Handing it to a pass manager or pipeline in another thread is such a use."),
         kBlock);

// A cleared object holds an empty optional and owns no references, so it reports none.
int PyIfElsePass::traverse(const Value& v, visitproc visit, void* arg) {
  return v ? visit_if_else(*v, visit, arg) : 0;
}

}  // namespace ov::py
