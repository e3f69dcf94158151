// The built-in transformation and analysis passes as Python classes, called
// directly on a model and a cache. Each object holds its native pass, fixed
// at construction.
#pragma once

#include "python/binding/binding.h"
#include "transform/passes/analysis/max_bias.h"
#include "transform/passes/analysis/min_value_for_constraint.h"
#include "transform/passes/analysis/specs.h"
#include "transform/passes/transformation/binary_spin.h"
#include "transform/passes/transformation/change_sense.h"
#include "transform/passes/transformation/equality_to_penalty.h"
#include "transform/passes/transformation/ge_to_le.h"
#include "transform/passes/transformation/integer_to_binary.h"
#include "transform/passes/transformation/le_to_eq.h"

namespace ov::py {

// Each tag binds one Python class to one native pass type, held by value. Because `kThreadBound`
// is false, its objects are not tied to the thread that made them.
#define OV_BUILTIN_PASS(Tag, Native)            \
  struct Tag {                                  \
    using Value = Native;                       \
    static constexpr bool kThreadBound = false; \
    static ClassCell& cell();                   \
  };
// Ten classes in all: six transformations, then four analyses. The Python name of the equality
// pass adds "Pass" to the native `EqualityConstraintsToQuadraticPenalty`.
OV_BUILTIN_PASS(PyChangeSensePass, ChangeSensePass)
OV_BUILTIN_PASS(PyGeToLeConstraintsPass, GeToLeConstraintsPass)
OV_BUILTIN_PASS(PyLeToEqConstraintsPass, LeToEqConstraintsPass)
OV_BUILTIN_PASS(PyEqualityConstraintsToQuadraticPenaltyPass, EqualityConstraintsToQuadraticPenalty)
OV_BUILTIN_PASS(PyIntegerToBinaryPass, IntegerToBinaryPass)
OV_BUILTIN_PASS(PyBinarySpinPass, BinarySpinPass)
OV_BUILTIN_PASS(PyMaxBiasAnalysis, MaxBiasAnalysis)
OV_BUILTIN_PASS(PyMinValueForConstraintsAnalysis, MinValueForConstraintAnalysis)
OV_BUILTIN_PASS(PySpecsAnalysis, SpecsAnalysis)
OV_BUILTIN_PASS(PyCheckModelSpecsAnalysis, CheckModelSpecsAnalysis)
#undef OV_BUILTIN_PASS

}  // namespace ov::py
