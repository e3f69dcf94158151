// Bounds the native recursion that pass lists can cause: every level of
// nested pipelines and if-else passes recurses through the engine, and a pass
// written in Python may start the engine again (run the manager that runs
// it, render it, read attributes that do). Each recursion goes through one
// of these guards, which counts towards Python's recursion limit and checks
// that the thread's stack keeps its reserve (stack_room.h) for the stretch up
// to the next guard, so recursion ends in `RecursionError` long before the
// stack runs out, whatever recursion limit Python was given and however
// small the thread's stack.
#pragma once

#include "error/error.h"
#include "python/binding/python_error.h"

namespace ov::py {

class InterruptScope;

class ReentryGuard {
 public:
  // Where the guard stands: before a call into Python, or on the way into a
  // nested pipeline, which also counts one level of nesting for the walk in
  // progress. A nesting may have grown past the limit after it was built (a
  // pipeline grown after it was nested deepens every holder); such a walk is
  // refused once it is deeper than the limit.
  enum class Step : unsigned char { CallPython, NestedPipeline };

  // On refusal, `RecursionError` is the interpreter's current exception.
  explicit ReentryGuard(Step step = Step::CallPython);
  ~ReentryGuard();
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
  InterruptScope* scope_ = nullptr;
};

// Before reading an attribute of a pass, which has no error result and also
// happens while the error of a refused call is built (so it asks for only
// half the reserve): throws `StackExhausted` when even that is not left. An
// attribute read that runs Python code counts its own frames.
void check_attribute_room();

// The refusal of a guard met where no Python code of the user is on the way
// back (a nested pipeline, a rendering): the `RecursionError` is recorded as
// the interruption of the innermost run or rendering, which raises it
// unchanged, and the error returned carries it as its cause.
Error recursion_interrupt();

}  // namespace ov::py
