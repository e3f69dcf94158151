#include "python/transform/adapters/reentry.h"

#include "python/binding/stack_room.h"
#include "python/transform/adapters/common.h"
#include "transform/base/pass.h"

namespace ov::py {
namespace {

constexpr const char* kWhere = " while running passes";
// The text of a refusal for want of stack: fixed, as nothing may be formatted
// there.
constexpr const char* kStackRefusal = "maximum recursion depth exceeded while running passes";

}  // namespace

ReentryGuard::ReentryGuard(Step step) {
  // The stack first: the other refusals format their texts.
  if (stack_short()) {
    raise_recursion_error(kStackRefusal);
    return;
  }
  if (step == Step::NestedPipeline && (scope_ = current_scope()) != nullptr &&
      ++scope_->nesting() > kMaxNestingDepth) {
    PyErr_Format(PyExc_RecursionError, "pipelines and if-else passes nest more than %zu deep", kMaxNestingDepth);
    return;
  }
  entered_ = Py_EnterRecursiveCall(kWhere) == 0;
}

ReentryGuard::~ReentryGuard() {
  if (entered_) Py_LeaveRecursiveCall();
  if (scope_ != nullptr) --scope_->nesting();
}

void check_attribute_room() {
  if (stack_short(true)) throw StackExhausted{kStackRefusal};
}

Error recursion_interrupt() {
  Ref e = PythonError::fetch().take_value();
  record_interrupt(e.copy());
  Error inner(ErrorKind::Internal, exception_message(e.get()));
  return wrapped_with_cause(std::move(inner), std::move(e));
}

}  // namespace ov::py
