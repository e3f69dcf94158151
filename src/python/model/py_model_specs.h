// `PyModelSpecs`: one `ModelSpecs` value of its own, never shared and never
// changed after construction; also the conversions of the enumeration
// arguments that the model classes share (a sense, a vtype).
#pragma once

#include "core/types.h"
#include "python/binding/args.h"

namespace ov::py {

struct PyModelSpecs {
  using Value = ModelSpecs;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A specifications argument: a `PyModelSpecs` or an object whose `_sp` is
// one; a copy of its value.
PyResult<ModelSpecs> extract_model_specs(PyObject* o);

template <>
struct FromPy<ModelSpecs> {
  static PyResult<ModelSpecs> convert(PyObject* o) { return extract_model_specs(o); }
};

// A `PySense` argument (no integer, no None).
struct SenseArg {
  Sense sense;
};
template <>
struct FromPy<SenseArg> {
  static PyResult<SenseArg> convert(PyObject* o);
};

// A `PyVtype` argument.
struct VtypeValue {
  Vtype vtype;
};
template <>
struct FromPy<VtypeValue> {
  static PyResult<VtypeValue> convert(PyObject* o);
};

}  // namespace ov::py
