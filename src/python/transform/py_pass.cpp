/*
 * Converts pass objects between Python and the engine in both directions. `PyPassArg::from_py`
 * classifies an object as one of five kinds. `into_native` turns each kind into a native `Pass`:
 * passes written in Python and pipelines are wrapped in adapters that own a reference to the
 * object, and if-else passes are cloned. `from_native` and `passes_to_py_list` go the other way,
 * recovering the Python object behind each adapter or wrapping a clone of an if-else pass in a new
 * `PyIfElsePass`. The test that a subclass overrides its base methods runs only in `into_native`,
 * not when an argument is accepted.
 */
#include "python/transform/py_pass.h"

#include "python/binding/union_param.h"
#include "python/transform/adapters/analysis.h"
#include "python/transform/adapters/pipeline.h"
#include "python/transform/adapters/transformation.h"
#include "python/transform/py_ifelse_pass.h"
#include "python/transform/py_pass_bases.h"
#include "python/transform/py_pipeline.h"

namespace ov::py {
namespace {

template <class C>
PyResult<PyPassArg> held(PyObject* o, PyPassKind kind) {
  // Subclass instances pass this test. The object is borrowed as it is, with no copy.
  if (!is_instance<C>(o)) return cast_error(o, C::cell().def().name);
  return PyPassArg{kind, Ref::borrow(o), std::nullopt};
}

PyResult<PyPassArg> if_else_of(PyObject* o) {
  OV_PY_TRY(SelfRef<PyIfElsePass> b, extract_ref<PyIfElsePass>(o));
  if (!b.value()) fail("an if-else pass cleared by the garbage collector is in use");
  // The native if-else pass is copied into the argument, so converting it later does not read the
  // Python object again.
  return PyPassArg{PyPassKind::IfElse, Ref(), *b.value()};
}

// The test that a subclass replaces each of `attributes` of its base class:
// an attribute read from the object's class that is the base class's own
// object is not replaced. A failing read is returned unchanged.
PyStatus validate_subclass(PyObject* o, ClassCell& base_cell, std::initializer_list<const char*> attributes,
                           const char* kind) {
  OV_PY_TRY(PyTypeObject * base_type, base_cell.class_object());
  PyObject* base = reinterpret_cast<PyObject*>(base_type);
  // The class is read through the `__class__` attribute, so a class that overrides `__class__` is
  // the one checked.
  Ref cls = Ref::steal(PyObject_GetAttrString(o, "__class__"));
  if (!cls) return PythonError::fetch();
  Ref name_obj = Ref::steal(PyObject_GetAttrString(cls.get(), "__name__"));
  if (!name_obj) return PythonError::fetch();
  OV_PY_TRY(std::string name, FromPy<std::string>::convert(name_obj.get()));
  for (const char* attribute : attributes) {
    Ref mine = Ref::steal(PyObject_GetAttrString(cls.get(), attribute));
    if (!mine) return PythonError::fetch();
    Ref theirs = Ref::steal(PyObject_GetAttrString(base, attribute));
    if (!theirs) return PythonError::fetch();
    // An attribute the subclass does not define resolves to the base's own object. For example,
    // `class P(AnalysisPass)` defining only `run` fails with "P is not a valid AnalysisPass: must
    // override 'name'".
    if (mine.get() == theirs.get()) {
      return PythonError::with_text(runtime_error, name + " is not a valid " + kind + ": must override '" +
                                                       attribute + "'");
    }
  }
  return None{};
}

template <class Adapter, class Interface>
Pass adapted(const Ref& object) {
  // `object.copy()` gives the adapter a reference of its own, so the native pass keeps the object
  // alive after the `PyPassArg` is gone.
  return Pass(std::unique_ptr<Interface>(std::make_unique<Adapter>(object.copy())));
}

template <class Adapter, class Interface>
PyResult<PyPassArg> held_by(const Interface* p, PyPassKind kind, const char* kind_name) {
  // Only a pass made by one of these adapters maps back. A native pass of the same kind raises
  // `TypeError`.
  if (const auto* a = dynamic_cast<const Adapter*>(p->as_any())) {
    return PyPassArg{kind, Ref::borrow(a->object()), std::nullopt};
  }
  return PythonError::with_text(type_error, std::string("cannot convert a native ") + kind_name + " to PyPass");
}

}  // namespace

PyResult<PyPassArg> PyPassArg::from_py(PyObject* o) {
  // The names follow the same order as the extractors below.
  static constexpr std::array<const char*, 5> kNames{"Transformation", "Analysis", "MetaAnalysis", "IfElse",
                                                     "Pipeline"};
  return extract_union<PyPassArg>(
      o, "PyPass", kNames,
      [](PyObject* x) { return held<PyTransformationPass>(x, PyPassKind::Transformation); },
      [](PyObject* x) { return held<PyAnalysisPass>(x, PyPassKind::Analysis); },
      [](PyObject* x) { return held<PyMetaAnalysisPass>(x, PyPassKind::MetaAnalysis); },
      [](PyObject* x) -> PyResult<PyPassArg> {
        if (!is_instance<PyIfElsePass>(x)) return cast_error(x, "PyIfElsePass");
        return if_else_of(x);
      },
      [](PyObject* x) { return held<PyPipeline>(x, PyPassKind::Pipeline); });
}

PyResult<Pass> into_native(const PyPassArg& p) {
  switch (p.kind) {
    case PyPassKind::Transformation:
      // A transformation must override `backwards` as well as `name` and `run`.
      OV_PY_CHECK(validate_subclass(p.object.get(), PyTransformationPass::cell(), {"name", "run", "backwards"},
                                    "TransformationPass"));
      return adapted<PyTransformationPassAdapter, TransformationPass>(p.object);
    case PyPassKind::Analysis:
      OV_PY_CHECK(validate_subclass(p.object.get(), PyAnalysisPass::cell(), {"name", "run"}, "AnalysisPass"));
      return adapted<PyAnalysisPassAdapter, AnalysisPass>(p.object);
    case PyPassKind::MetaAnalysis:
      // The analysis text, word for word.
      OV_PY_CHECK(validate_subclass(p.object.get(), PyMetaAnalysisPass::cell(), {"name", "run"}, "AnalysisPass"));
      return adapted<PyMetaAnalysisPassAdapter, MetaAnalysisPass>(p.object);
    case PyPassKind::IfElse:
      // Every conversion clones the if-else pass, so two native lists never share one `IfElsePass`
      // object.
      return Pass(p.if_else->clone());
    case PyPassKind::Pipeline:
      // Pipelines are adapted without any override check.
      return adapted<PyPipelineAdapter, PipelinePass>(p.object);
  }
  // Reached only when the kind holds a value outside the enumeration.
  fail("pass kind out of range");
}

PyResult<PassList> into_native(const std::vector<PyPassArg>& passes) {
  // The first failing pass ends the conversion, and the partial list is discarded.
  PassList out;
  out.reserve(passes.size());
  for (const PyPassArg& p : passes) {
    OV_PY_TRY(Pass n, into_native(p));
    out.push_back(std::move(n));
  }
  return out;
}

PyResult<PyPassArg> from_native(const Pass& pass) {
  switch (pass.kind()) {
    case PassKind::Transformation:
      return held_by<PyTransformationPassAdapter>(pass.transformation(), PyPassKind::Transformation,
                                                  "TransformationPass");
    case PassKind::Analysis:
      return held_by<PyAnalysisPassAdapter>(pass.analysis(), PyPassKind::Analysis, "AnalysisPass");
    case PassKind::MetaAnalysis:
      return held_by<PyMetaAnalysisPassAdapter>(pass.meta_analysis(), PyPassKind::MetaAnalysis,
                                                "MetaAnalysisPass");
    case PassKind::Pipeline:
      return held_by<PyPipelineAdapter>(pass.pipeline(), PyPassKind::Pipeline, "Pipeline");
    case PassKind::IfElse:
      // Each read wraps a fresh clone, so listing the same passes twice gives two different
      // `PyIfElsePass` objects.
      return PyPassArg{PyPassKind::IfElse, Ref(), pass.if_else()->clone()};
  }
  fail("pass kind out of range");
}

PyResult<Ref> into_py_object(PyPassArg p) {
  if (p.kind == PyPassKind::IfElse) return new_object<PyIfElsePass>(std::move(p.if_else));
  return std::move(p.object);
}

PyResult<Ref> passes_to_py_list(const PassList& passes) {
  // Every pass is converted before the list is made, so a native pass that cannot map back fails
  // before any list is allocated.
  std::vector<PyPassArg> converted;
  converted.reserve(passes.size());
  for (const Pass& p : passes) {
    OV_PY_TRY(PyPassArg c, from_native(p));
    converted.push_back(std::move(c));
  }
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(converted.size()))));
  for (std::size_t i = 0; i < converted.size(); ++i) {
    OV_PY_TRY(Ref item, into_py_object(std::move(converted[i])));
    // `PyList_SET_ITEM` steals the reference, hence `release()`.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

}  // namespace ov::py
