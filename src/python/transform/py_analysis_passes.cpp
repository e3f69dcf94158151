// The four built-in analysis classes. `run` reads the caller's model in
// place under its read lock and answers the converted result (or None); the
// cache is only read, and nothing is stored in it.
#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/model/py_model_specs.h"
#include "python/transform/args.h"
#include "python/transform/py_analysis_cache.h"
#include "python/transform/py_analysis_results.h"
#include "python/transform/py_builtin_passes.h"

namespace ov::py {
namespace {

template <class C>
std::string analysis_name(const SelfRef<C>& self) {
  return self->name();
}

// Every built-in analysis class built from this template reports an empty list.
template <class C>
std::vector<std::string> analysis_requires(const SelfRef<C>&) {
  return {};
}

template <class C>
PyResult<Ref> analysis_run(const SelfRef<C>& self, ModelRefArg model, CacheArg cache) {
  // `result` is filled inside the locked block and converted after it, so building the Python
  // object happens with the model's read lock already released.
  std::optional<AnalysisResult> result;
  {
    // The read guard keeps writers out while the native analysis reads the model in place, without
    // a copy.
    auto guard = model.model->model.read();
    // A native error becomes a Python exception on return. The guard's scope ends on that path
    // too, so the lock is released either way.
    OV_PY_TRY(result, raise_error(self->run(*guard, cache.value())));
  }
  // An analysis that yields nothing answers None, and the cache is left as it was.
  if (!result) return Ref::borrow(Py_None);
  return result_to_py(*result);
}

// The members every class has, after its constructor.
#define OV_COMMON(C)                                                                          \
  Members<C>::getter<"name", &analysis_name<C>>("The analysis's name, the key of its result."),  \
      Members<C>::getter<"requires", &analysis_requires<C>>("The analyses this one needs."),    \
      Members<C>::method<"run($self, model, cache)", &analysis_run<C>>(                         \
          "Run the analysis on `model` and return its result (None when there is none).")

// `specs`: a `PyModelSpecs` itself, copied.
struct SpecsArg {
  // A copy of the specs is taken, and `CheckModelSpecsAnalysis` copies it again, so later changes
  // to the `PyModelSpecs` object do not reach a pass already built.
  ModelSpecs specs;
  static PyResult<SpecsArg> from_py(PyObject* o) {
    OV_PY_TRY(SelfRef<PyModelSpecs> b, extract_ref<PyModelSpecs>(o));
    return SpecsArg{b.value()};
  }
};

// These three analyses take no parameters and wrap a default-constructed native pass.
PyResult<Ref> max_bias_new(PyTypeObject* cls) { return new_object_of_type<PyMaxBiasAnalysis>(cls, {}); }

PyResult<Ref> min_values_new(PyTypeObject* cls) {
  return new_object_of_type<PyMinValueForConstraintsAnalysis>(cls, {});
}

PyResult<Ref> specs_new(PyTypeObject* cls) { return new_object_of_type<PySpecsAnalysis>(cls, {}); }

PyResult<Ref> check_specs_new(PyTypeObject* cls, SpecsArg specs) {
  return new_object_of_type<PyCheckModelSpecsAnalysis>(cls, CheckModelSpecsAnalysis(specs.specs));
}

// Each table pairs one class's constructor with the three members that `OV_COMMON` expands to.
const MemberDef kMaxBias[] = {
    Members<PyMaxBiasAnalysis>::constructor<"PyMaxBiasAnalysis()", &max_bias_new>(kNoArgumentsDoc),
    OV_COMMON(PyMaxBiasAnalysis)};
const MemberDef kMinValues[] = {
    Members<PyMinValueForConstraintsAnalysis>::constructor<"PyMinValueForConstraintsAnalysis()", &min_values_new>(kNoArgumentsDoc),
    OV_COMMON(PyMinValueForConstraintsAnalysis)};
const MemberDef kSpecs[] = {
    Members<PySpecsAnalysis>::constructor<"PySpecsAnalysis()", &specs_new>(kNoArgumentsDoc),
    OV_COMMON(PySpecsAnalysis)};
const MemberDef kCheckSpecs[] = {
    Members<PyCheckModelSpecsAnalysis>::constructor<"PyCheckModelSpecsAnalysis(specs)", &check_specs_new>(
        "Parameters\n----------\nspecs : PyModelSpecs\n    What the model must satisfy."),
    OV_COMMON(PyCheckModelSpecsAnalysis)};
#undef OV_COMMON

// No slots: these classes are used only through `name`, `requires` and `run`.
const MemberBlock kMaxBiasBlock{kMaxBias, {}};
const MemberBlock kMinValuesBlock{kMinValues, {}};
const MemberBlock kSpecsBlock{kSpecs, {}};
const MemberBlock kCheckSpecsBlock{kCheckSpecs, {}};

}  // namespace

OV_CLASS(PyMaxBiasAnalysis, kNotSubclassable,
         "The analysis \"max-bias\": the largest absolute coefficient of the objective.",
         kMaxBiasBlock);
OV_CLASS(PyMinValueForConstraintsAnalysis, kNotSubclassable,
         "The analysis \"min-value-for-constraint\": per constraint, the sum of the negative\n"
         "coefficients of its left-hand side (-0.0 when there are none). That is the side's lowest\n"
         "value only when every variable lies in [0, 1]: types and bounds are not read, so for\n"
         "integers a and b in [-3, 3] the side a + b gives -0.0, not -6.",
         kMinValuesBlock);
OV_CLASS(PySpecsAnalysis, kNotSubclassable,
         "The analysis \"specs\": records the model's specifications.",
         kSpecsBlock);
OV_CLASS(PyCheckModelSpecsAnalysis, kNotSubclassable,
         "The analysis \"check-specs\": fails unless the model satisfies the given `PyModelSpecs`.",
         kCheckSpecsBlock);

}  // namespace ov::py
