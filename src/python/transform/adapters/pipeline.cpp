#include "python/transform/adapters/pipeline.h"

#include "python/binding/exceptions.h"
#include "python/transform/adapters/reentry.h"
#include "python/transform/py_pipeline.h"
#include "transform/execution/execution.h"

namespace ov::py {
namespace {

// A shared borrow of the wrapped pipeline on its own thread (another thread
// is an internal failure); the borrow error when it is being changed.
PyResult<SelfRef<PyPipeline>> borrow(PyObject* o) { return extract_ref<PyPipeline>(o); }

// For the operations without an error result: a refused borrow abandons the
// operation (as when a pipeline is added to itself).
SelfRef<PyPipeline> borrow_or_fail(PyObject* o) {
  PyResult<SelfRef<PyPipeline>> b = borrow(o);
  if (!b.ok()) fail("the wrapped pipeline cannot be read: " + debug_exception(b.error().value()));
  return std::move(b).value();
}

}  // namespace

std::string PyPipelineAdapter::name() const { return borrow_or_fail(object())->name(); }

std::vector<std::string> PyPipelineAdapter::requirements() const {
  return borrow_or_fail(object())->requirements();
}

Result<IR> PyPipelineAdapter::run(Model model, const AnalysisCache& cache, const PassList& top_level) const {
  ReentryGuard guard(ReentryGuard::Step::NestedPipeline);
  if (!guard.entered()) return recursion_interrupt();
  // A copy, made before any pass runs: the pipeline's own passes may change
  // the object meanwhile.
  auto ran = std::make_shared<const PassList>(borrow_or_fail(object())->pass_list());
  OV_TRY(IR ir, execution::execute(*ran, std::move(model), cache.clone(), top_level));
  ir.ran_passes = std::move(ran);
  return ir;
}

Result<Solution> PyPipelineAdapter::backwards(Solution solution, const IR& ir, const ExecutionLog& log) const {
  ReentryGuard guard(ReentryGuard::Step::NestedPipeline);
  if (!guard.entered()) return recursion_interrupt();
  // The pass list alone: the pipeline's name sets play no part here.
  PassList passes;
  {
    PyResult<SelfRef<PyPipeline>> b = borrow(object());
    if (!b.ok()) {
      Ref e = std::move(b).error().take_value();
      Error inner(ErrorKind::Internal, exception_message(e.get()));
      return wrapped_with_cause(std::move(inner), std::move(e));
    }
    passes = b.value()->pass_list();
  }
  return execution::backwards(passes, std::move(solution), ir, &log);
}

NameSet PyPipelineAdapter::satisfies() const { return borrow_or_fail(object())->satisfies(); }

// Too deep a nesting renders as nothing, after recording the
// `RecursionError` that the rendering raises in place of its text.
std::string PyPipelineAdapter::render() const {
  ReentryGuard guard(ReentryGuard::Step::NestedPipeline);
  if (!guard.entered()) {
    (void)recursion_interrupt();
    return {};
  }
  return borrow_or_fail(object())->render();
}

void PyPipelineAdapter::render_to(std::string& out, std::string_view indent) const {
  ReentryGuard guard(ReentryGuard::Step::NestedPipeline);
  if (!guard.entered()) {
    (void)recursion_interrupt();
    return;
  }
  borrow_or_fail(object())->render_to(out, indent);
}

std::size_t PyPipelineAdapter::nesting_depth() const { return borrow_or_fail(object())->nesting_depth(); }

std::size_t PyPipelineAdapter::len() const { return borrow_or_fail(object())->len(); }

PassList PyPipelineAdapter::passes() const { return borrow_or_fail(object())->passes(); }

}  // namespace ov::py
