/*
 * Builds the `_ov` extension module on its first import. `PyInit__ov` runs `initialise` under
 * `run_entry`; `initialise` records the first importing interpreter's id, refuses imports from any
 * other interpreter, and on the first call creates the module from `g_module_def` and fills it
 * through `populate`. `populate` adds `__version__`, the `quicksum` function, each class cell of
 * `kModuleClasses` in list order and each exception of `kModuleExceptionOrder`, all through
 * `module_add`, so every name also enters `__all__`. `g_module` keeps its own reference to the
 * finished module, so later imports in the same interpreter get that module and do not build
 * another. A failure at any step returns the Python error and leaves `g_module` null.
 */
#include "python/binding/module.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "error/internal_failure.h"
#include "python/binding/binding.h"
#include "python/binding/class_registry.h"
#include "python/binding/exceptions.h"
#include "python/binding/py_enums.h"
#include "python/expr/py_bounds.h"
#include "python/expr/py_environment.h"
#include "python/expr/py_expression.h"
#include "python/expr/py_expression_terms.h"
#include "python/expr/py_variable.h"
#include "python/model/py_constraint.h"
#include "python/model/py_constraint_collection.h"
#include "python/model/py_model.h"
#include "python/model/py_model_metadata.h"
#include "python/model/py_model_specs.h"
#include "python/sol/py_solution.h"
#include "python/sol/py_timing.h"
#include "python/transform/classes.h"
#include "python/translate/py_bqm_translator.h"
#include "python/translate/py_lp_translator.h"
#include "python/translate/py_mps_translator.h"
#include "python/translate/py_qubo.h"
#include "python/translate/py_qubo_translator.h"

namespace ov::py {
namespace {

// The module's docstring, given as `m_doc` in `g_module_def`; classes that are not module
// attributes appear in it only through the members that hand out their objects.
constexpr const char* kModuleDoc =
    "Modelling of discrete and mixed optimisation problems.\n\n"
    "Variables live in a `PyEnvironment` (`PyVariable`, typed by `PyVtype`, bounded by\n"
    "`PyBounds`); Python operators combine them into `PyExpression` objects, and `==`, `<=`\n"
    "and `>=` into `PyConstraint` objects. A `PyModel` has a name, a `PySense`, an objective\n"
    "and a `PyConstraintCollection`. `PySolution` holds the samples a solver returns, which\n"
    "`PyModel.evaluate` checks against the model's objective and constraints.\n\n"
    "`PyLpTranslator`, `PyMpsTranslator`, `PyQuboTranslator` and `PyBqmTranslator` read and\n"
    "write models in other forms. Passes rewrite and analyse models: the built-in ones, and\n"
    "passes written in Python as subclasses of `PyTransformationPass`, `PyAnalysisPass` and\n"
    "`PyMetaAnalysisPass`, combined with `PyPipeline` and `PyIfElsePass` and run by\n"
    "`PyPassManager`, which maps solutions back. `quicksum` adds many terms at once.\n\n"
    "Some classes are not attributes of the module; members hand out their objects:\n"
    "`PyTiming` (`PyTimer.stop`, `PySolution.runtime`), `PyResultIterator` (iterating a\n"
    "`PySolution`, `PySolution.results`) and the `PyResultView` it yields (also indexing a\n"
    "`PySolution`), `PySamplesIterator` (`PySolution.samples`) and the `PySampleView` it yields\n"
    "or indexes (also `PyResultView.sample`), `PySampleIterator` (iterating a `PySampleView`),\n"
    "and the analysis results `IntegerToBinaryInfo`,\n"
    "`PyBinarySpinInfo`, `MaxBias`, `MinConstraintValues` and `IfElseInfo` (what run of a\n"
    "built-in pass returns, a transformation's in `PyTransformationOutcome.analysis`; a\n"
    "`PyAnalysisCache` by pass name).\n\n"
    "Threads: `PyPassManager`, `PyPipeline` and `PyIfElsePass` work only in the thread that made\n"
    "them; used from another thread they raise the thread check's failure, InternalFailure, a\n"
    "BaseException that is not an Exception (see each class). Objects of the other classes\n"
    "(environments, models, expressions, constraints, solutions and their views) may be shared\n"
    "between threads: each call locks the objects it works on. The active environment\n"
    "(`with env:`) is per thread. The module's own work holds the interpreter lock, so threads\n"
    "do not run it in parallel.";

// `m_size` 0 and null `m_slots` make this single-phase initialisation: `PyModule_Create2` builds
// the module at once, with no per-module state, so the class cells and `g_module` are
// process-wide.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_ov",
    kModuleDoc,
    0,   // no per-module state
    nullptr,
    nullptr,  // single-phase initialisation
    nullptr,
    nullptr,
    nullptr,
};

// The id of the first interpreter to run `initialise`, and -1 until then. It is atomic so that the
// compare-exchange in `initialise` settles on one owner even if two interpreters import at the
// same moment.
std::atomic<std::int64_t> g_first_interpreter{-1};
// A strong reference to the fully populated module, set only after `populate` succeeds and never
// released; it stays null while the module is being built or after a failed build.
PyObject* g_module = nullptr;

// The 52 module classes in their order of addition; one appears twice.
ClassCell* const kModuleClasses[] = {
    &PyValueSource::cell(),
    &PyVtype::cell(),
    &PySense::cell(),
    &PyCtype::cell(),
    &PyComparator::cell(),
    &PyTranslationTarget::cell(),
    &PyUnbounded::cell(),
    &PyExpression::cell(),
    &PyVariable::cell(),
    &PyEnvironment::cell(),
    &PyBounds::cell(),
    &PyModel::cell(),
    &PyModelMetadata::cell(),
    &PyConstraint::cell(),
    &PyModelSpecs::cell(),
    &PyConstraintCollection::cell(),
    &PySolution::cell(),
    &PyTimer::cell(),
    &PyConstraintCollectionIterator::cell(),
    &PyExpressionIterator::cell(),
    &PyConstant::cell(),
    &PyLinear::cell(),
    &PyQuadratic::cell(),
    &PyHigherOrder::cell(),
    &PyLpTranslator::cell(),
    &PyMpsTranslator::cell(),
    &PyBqmTranslator::cell(),
    &PyQuboTranslator::cell(),
    &PyQubo::cell(),
    &PyPassManager::cell(),
    &PyPipeline::cell(),
    &PyIfElsePass::cell(),
    &PyIR::cell(),
    &PyAnalysisCache::cell(),
    &PyLogElement::cell(),
    &PyActionType::cell(),
    &PyTransformationOutcome::cell(),
    &PyTransformationPass::cell(),
    &PyAnalysisPass::cell(),
    &PyMetaAnalysisPass::cell(),
    &PyChangeSensePass::cell(),
    &PyMaxBiasAnalysis::cell(),
    &PyBinarySpinPass::cell(),
    &PyToUnconstrainedBinaryPipeline::cell(),
    &PyToBinaryMinimizationPipeline::cell(),
    &PyIntegerToBinaryPass::cell(),
    &PyCheckModelSpecsAnalysis::cell(),
    &PyEqualityConstraintsToQuadraticPenaltyPass::cell(),
    &PyGeToLeConstraintsPass::cell(),
    &PyLeToEqConstraintsPass::cell(),
    &PyMinValueForConstraintsAnalysis::cell(),
    &PySpecsAnalysis::cell(),
    &PyCheckModelSpecsAnalysis::cell(),
};

// Adds the class object from the cell under the name in its `ClassDef`. If the cell cannot give
// the object, that error is returned and nothing is added.
PyStatus add_class(PyObject* module, ClassCell& cell) {
  OV_PY_TRY(PyTypeObject * type, cell.class_object());
  return module_add(module, cell.def().name, Ref::borrow(reinterpret_cast<PyObject*>(type)));
}

// Binds `def` to the module, which becomes `self` and whose name becomes `__module__`. The new
// function is added under the `__name__` read back from it, so the attribute and the `__all__`
// entry match what Python reports.
PyStatus add_function(PyObject* module, PyMethodDef* def) {
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return PythonError::fetch();
  Ref function = Ref::steal(PyCMethod_New(def, module, module_name.get(), nullptr));
  if (!function) return PythonError::fetch();
  Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return PythonError::fetch();
  OV_PY_TRY(std::string text, FromPy<std::string>::convert(name.get()));
  return module_add(module, text.c_str(), std::move(function));
}

// Names are added in a fixed order: version, `quicksum`, classes, then exceptions. `__all__` lists
// them in that order. The first failure returns its error; the names already added stay on a
// module that the caller then drops.
PyStatus populate(PyObject* module) {
  OV_PY_TRY(Ref version, checked_new(PyUnicode_FromString("0.5.8")));
  OV_PY_CHECK(module_add(module, "__version__", std::move(version)));
  OV_PY_CHECK(add_function(module, &kQuicksumMethod));
  for (ClassCell* cell : kModuleClasses) {
    OV_PY_CHECK(add_class(module, *cell));
  }
  for (ExcId id : kModuleExceptionOrder) {
    OV_PY_CHECK(module_add(module, exception_name(id), Ref::borrow(exception_type(id))));
  }
  return None{};
}

// Returns the module for the importing interpreter. For example, the first import from interpreter
// 0 swaps -1 for 0. A later import from 0 fails the swap, but `expected` becomes 0, which equals
// `id`, so it passes. An import from interpreter 3 gets 0 back, which differs from 3, so it raises
// ImportError.
PyResult<Ref> initialise() {
  std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1) return PythonError::fetch();
  std::int64_t expected = -1;
  if (!g_first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    return PythonError::with_static(
        import_error, "_ov does not support sub-interpreters: it can only be imported once per process");
  }
  // A repeated import in the owning interpreter, such as one after the module is removed from
  // `sys.modules`, gets the existing module with a new reference.
  if (g_module != nullptr) return Ref::borrow(g_module);
  OV_PY_TRY(Ref module, checked_new(PyModule_Create2(&g_module_def, 1013)));
  OV_PY_CHECK(populate(module.get()));
  // `g_module` takes its own reference only now, once every name has been added; the returned
  // `Ref` carries the caller's reference.
  g_module = Ref::borrow(module.get()).release();
  return module;
}

}  // namespace

}  // namespace ov::py

// The entry point CPython looks up when importing `_ov`. C linkage and default visibility keep the
// symbol unmangled and exported.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ov() {
  using namespace ov::py;
  return run_entry<PyObject*>(nullptr, [] { return released(initialise()); });
}
