// `PySolution` and its views and iterators. A `PySolution` holds one handle
// to a shared `Solution`; views and iterators hold another handle and a
// sample index (or a position), and read the live solution under its read
// lock per access, so they see later changes of it. Nothing here runs Python
// code while a solution's lock is held: values are copied out first.
#pragma once

#include <cstdint>

#include "core/solution/solution.h"
#include "core/util/shared.h"
#include "python/binding/args.h"

namespace ov::py {

struct PySolution {
  using Value = Shared<Solution>;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A solution handle with a sample index (views) or a next index (iterators).
struct SamplePosition {
  Shared<Solution> solution;
  std::uint64_t index = 0;
};

// One sample's values and what is recorded for it.
struct PyResultView {
  using Value = SamplePosition;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PyResultIterator {
  using Value = SamplePosition;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PySampleView {
  using Value = SamplePosition;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
struct PySamplesIterator {
  using Value = SamplePosition;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};
// The values of one sample, column after column.
struct SampleColumnPosition {
  Shared<Solution> solution;
  std::uint64_t index = 0;
  std::uint64_t position = 0;
};
struct PySampleIterator {
  using Value = SampleColumnPosition;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A solution argument: a `PySolution` or an object whose `_s` is one; a new
// handle to the same solution (no copy). Else `TypeError` "Expected (Py)Solution".
PyResult<Shared<Solution>> extract_solution(PyObject* o);

template <>
struct FromPy<Shared<Solution>> {
  static PyResult<Shared<Solution>> convert(PyObject* o) { return extract_solution(o); }
};

// A `PySampleView` argument: its solution handle and sample index, read under
// a shared borrow of the view. Else the cast error naming `PySampleView`.
struct SampleViewArg {
  SamplePosition sample;
  static PyResult<SampleViewArg> from_py(PyObject* o);
};

// A typed sample value as Python sees it: int for the integral kinds, float
// for `Real`.
PyResult<Ref> sample_value_to_py(const SampleValue& v);

// A new `PySolution` around a new holder of `s`.
PyResult<Ref> new_solution_object(Solution s);

}  // namespace ov::py
