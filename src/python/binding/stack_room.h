// How much of the calling thread's stack is left, for code that recurses
// through Python (a pass that runs the engine that runs it). Below the last
// stretch of the stack, the reserve, such code refuses to go deeper; the
// refusal itself must fit in the reserve, so it formats nothing, builds no
// text and calls no Python code: it raises a `RecursionError` with a fixed
// text, or, where the operation has no error result, throws `StackExhausted`,
// which the panic guard turns into that `RecursionError`.
#pragma once

#include <cstddef>

namespace ov::py {

// Whether the stack keeps less than the reserve below the caller (with
// `half`, less than half of it). A stack smaller than the reserve always has
// too little: there nothing is let through.
bool stack_short(bool half = false);

// The refusal of an operation that has no error result. `text` is static; the
// panic guard (or a C entry) raises `RecursionError` with it.
struct StackExhausted {
  const char* text;
};

// Makes `RecursionError` with the static `text` the current exception.
void raise_recursion_error(const char* text);

}  // namespace ov::py
