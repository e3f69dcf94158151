// The Python classes of the analysis results of the built-in passes
// (`MaxBias`, `MinConstraintValues`, `IfElseInfo`, `IntegerToBinaryInfo`,
// `PyBinarySpinInfo`), each a copy of one native record made when the object
// is made and never changed, and the two conversions between native results
// and Python objects. A result that came from Python is held by the engine as
// an opaque handle to the very object; every other result reaches Python as a
// new object on every conversion.
#pragma once

#include "python/binding/binding.h"
#include "transform/execution/analysis_result.h"

namespace ov::py {

#define OV_RESULT_CLASS(Tag, Record)            \
  struct Tag {                                  \
    using Value = Record;                       \
    static constexpr bool kThreadBound = false; \
    static ClassCell& cell();                   \
  };
OV_RESULT_CLASS(MaxBias, ::ov::MaxBias)
OV_RESULT_CLASS(MinConstraintValues, ::ov::MinConstraintValues)
OV_RESULT_CLASS(IfElseInfo, ::ov::IfElseInfo)
OV_RESULT_CLASS(IntegerToBinaryInfo, ::ov::IntegerToBinaryInfo)
OV_RESULT_CLASS(PyBinarySpinInfo, ::ov::BinarySpinInfo)
#undef OV_RESULT_CLASS

// The engine's handle to a result that is a Python object.
class PyObjectResult;

// A new Python object for a native result, or the stored object itself for a
// result that came from Python.
PyResult<Ref> result_to_py(const AnalysisResult& result);

// The native result for what a pass written in Python returned: a record of
// one of the classes above or a `PyModelSpecs` becomes that record, a
// sequence (not a str) of str a list of texts, anything else the object
// itself (a sequence that cannot be read included). Fails only with an
// exception that must pass through, raised by the sequence's Python code.
PyResult<AnalysisResult> result_from_py(Ref object);

// A result that is the object itself, unconverted.
AnalysisResult python_object_result(Ref object);

// The Python object of a foreign result, or null for a native one.
PyObject* python_object_of(const AnalysisResult& result);

}  // namespace ov::py
