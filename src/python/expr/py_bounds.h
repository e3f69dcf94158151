// `PyBounds`, the two sides of a variable's range as Python sees them, and
// `PyUnbounded`, whose class object marks an open side. A bounds content never
// changes once made; only `_from_capsule` shares a holder between objects.
#pragma once

#include "core/types.h"
#include "core/util/shared.h"
#include "python/binding/args.h"

namespace ov::py {

// What a `PyBounds` holds. `Complete` (presets, a variable's bounds) has both
// sides set; `Lazy` (the constructor) may leave a side unset.
struct BoundsContent {
  enum class Variant : unsigned char { Complete, Lazy };
  Variant variant;
  BoundArg lower;
  BoundArg upper;

  static BoundsContent complete(const Bounds& b);
  // The sides as a creation request: unset sides stay unset.
  BoundsRequest request() const;
};

struct PyBounds {
  using Value = Shared<BoundsContent>;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

struct PyUnbounded {
  using Value = NoValue;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A bounds argument: a `PyBounds` or an object whose `_b` is one; a new handle.
PyResult<Shared<BoundsContent>> extract_bounds(PyObject* o);

template <>
struct FromPy<Shared<BoundsContent>> {
  static PyResult<Shared<BoundsContent>> convert(PyObject* o) { return extract_bounds(o); }
};

}  // namespace ov::py
