// The three base classes: any arguments accepted by the constructor and
// ignored, `requires` (and `invalidates`) empty, and `name`, `run` and
// `backwards` that fail once their arguments have converted.
#include "python/transform/py_pass_bases.h"

#include "python/binding/members.h"
#include "python/transform/args.h"
#include "python/transform/py_analysis_cache.h"
#include "python/transform/py_pass.h"
#include "python/transform/solution_bridge.h"

namespace ov::py {
namespace {

// Serves as the raw constructor of all three bases. The arguments and keywords are left unnamed
// and never read, so any call succeeds. The object is made of `cls`, which is the subclass when a
// subclass is instantiated, and it holds no value.
template <class C>
PyResult<Ref> base_new(PyTypeObject* cls, PyObject*, PyObject*) {
  return new_object_of_type<C>(cls, NoValue{});
}

// Every failing member below returns this, so the error raised is always `NotImplementedError`
// with one fixed message per member; the text names no subclass or object.
PythonError not_implemented(std::string_view text) { return PythonError::with_static(not_implemented_error, text); }

// The `name` getter of all three bases ignores `self` and always fails. An instance whose class
// sets `name` neither as a class attribute nor as a property reaches this getter and raises.
template <class C>
PyResult<Ref> base_name(const SelfRef<C>&) {
  return not_implemented("'name' property is not implemented.");
}

// Shared by `requires` and by the transformation base's `invalidates`. It returns a fresh empty
// vector on each call, so a subclass that defines neither still presents no requirements and
// nothing made stale.
template <class C>
std::vector<std::string> base_empty(const SelfRef<C>&) {
  return {};
}

// The `run` of the transformation and analysis bases. The parameters are converted before this
// body runs, so a wrong `model` or `cache` raises its own conversion error, and only a well-formed
// call reaches `NotImplementedError`; the converted arguments are dropped unused.
template <class C>
PyResult<Ref> base_run(const SelfRef<C>&, const ModelCopyArg&, const CacheArg&) {
  return not_implemented("'run' method is not implemented.");
}

// Kept apart from `base_run` because a meta-analysis takes a pass list in place of a model. Each
// item of `passes` goes through `PyPassArg::from_py`, so a list holding a non-pass object fails
// with that conversion's error before this one is reached.
PyResult<Ref> meta_run(const SelfRef<PyMetaAnalysisPass>&, const std::vector<PyPassArg>&, const CacheArg&) {
  return not_implemented("'run' method is not implemented.");
}

// Only the transformation base gets a `backwards`; the analysis and meta-analysis tables below
// have no entry for it.
PyResult<Ref> transformation_backwards(const SelfRef<PyTransformationPass>&, const SolutionRefArg&, const CacheArg&) {
  return not_implemented("'backwards' method is not implemented.");
}

// What a pass written in Python provides: the engine reads `name`,
// `requires` (and `invalidates`) from the object and calls `_run` (and
// `_backwards`); `run` and `backwards` here only mark the base class.
constexpr const char* kTransformationDoc =
    "Subclass it and hand instances to `PyPassManager` or `PyPipeline`. The subclass must\n"
    "define `name`, `run` and `backwards`: a class that inherits any of them from this one is\n"
    "refused with `RuntimeError` (\"... is not a valid TransformationPass: must override 'run'\")\n"
    "when the pass is added. Any definition in the subclass (or in a class between it and this\n"
    "one) counts, even `run = None`; the pass manager never calls `run` or `backwards`. What it\n"
    "reads and calls on the instance:\n\n"
    "- `name`: a str, given as a class attribute or a property (a method does not serve);\n"
    "- `requires`, `invalidates` (optional, empty here): sequences of str, not a str: the names\n"
    "  of passes that must have run before this one, and the names it makes stale;\n"
    "- `_run(model, cache)`: gets a `PyModel` holding the model being rewritten and a copy of the\n"
    "  `PyAnalysisCache`; returns a `PyTransformationOutcome`, or a tuple (model, action) or\n"
    "  (model, action, analysis) of a `PyModel`, `PyActionType.DidTransform` or\n"
    "  `PyActionType.DidNothing`, and any object (see `PyTransformationOutcome`);\n"
    "- `_backwards(solution, cache)`: gets a `PySolution` of the rewritten model and a copy of the\n"
    "  cache; returns the `PySolution` for the model `_run` was given, keeping no reference to it.\n\n"
    "An exception raised by `_run` or `_backwards` (an `AttributeError` when one is missing)\n"
    "reaches the caller of `PyPassManager.run` or `PyPassManager.backwards` as\n"
    "`PyTransformationPassError`, with the exception as `__cause__`.\n\n"
    "Example::\n\n"
    "    class DoubleObjective(PyTransformationPass):\n"
    "        name = \"double-objective\"\n\n"
    "        def run(self, model, cache):\n"
    "            return self._run(model, cache)\n\n"
    "        def backwards(self, solution, cache):\n"
    "            return self._backwards(solution, cache)\n\n"
    "        def _run(self, model, cache):\n"
    "            model.objective = model.objective * 2\n"
    "            return PyTransformationOutcome(model, PyActionType.DidTransform)\n\n"
    "        def _backwards(self, solution, cache):\n"
    "            return solution\n\n"
    "The constructor accepts and ignores any arguments; `name`, `run` and `backwards` of this\n"
    "class raise `NotImplementedError`.";

using T = Members<PyTransformationPass>;
// Six entries: the constructor, three getters and two methods. `requires` and `invalidates`
// succeed with empty lists, so a subclass may leave them out. `name`, `run` and `backwards` raise,
// and these are the three that the class doc says a subclass must define.
const MemberDef kTransformationMembers[] = {
    T::raw_constructor<"PyTransformationPass(*args, **kwargs)", &base_new<PyTransformationPass>>(
        kTransformationDoc),
    T::getter<"name", &base_name<PyTransformationPass>>(
        "The pass's name: a subclass defines it as a str; here it raises `NotImplementedError`."),
    T::getter<"requires", &base_empty<PyTransformationPass>>(
        "The names of the passes that must run before this one: an empty list here."),
    T::getter<"invalidates", &base_empty<PyTransformationPass>>(
        "The names of the passes this one makes stale: an empty list here."),
    T::method<"run($self, model, cache)", &base_run<PyTransformationPass>>(
        "Raises `NotImplementedError` once `model` and `cache` have converted. A subclass must define\n"
        "`run` (any definition counts, even `run = None`); the pass manager calls `_run` instead."),
    T::method<"backwards($self, solution, cache)", &transformation_backwards>(
        "Raises `NotImplementedError` once `solution` and `cache` have converted. A subclass must\n"
        "define `backwards` (any definition counts, even `backwards = None`); the pass manager calls\n"
        "`_backwards` instead."),
};
// The empty slot list means no type slots, such as str or repr, are set for this class; only the
// members above are.
const MemberBlock kTransformationBlock{kTransformationMembers, {}};

// Differs from the transformation doc in having no `invalidates` and no `backwards`: the pass's
// result goes into the analysis cache under `name` instead of a rewritten model.
constexpr const char* kAnalysisDoc =
    "Subclass it and hand instances to `PyPassManager` or `PyPipeline`. The subclass must\n"
    "define `name` and `run`: a class that inherits either from this one is refused with\n"
    "`RuntimeError` (\"... is not a valid AnalysisPass: must override 'run'\") when the pass is\n"
    "added. Any definition counts, even `run = None`; the pass manager never calls `run`. What\n"
    "it reads and calls on the instance:\n\n"
    "- `name`: a str, given as a class attribute or a property (a method does not serve); the\n"
    "  result is stored in the analysis cache under it;\n"
    "- `requires` (optional, empty here): a sequence of str, not a str: the names of passes that\n"
    "  must have run before this one;\n"
    "- `_run(model, cache)`: gets a copy of the model being rewritten and a copy of the\n"
    "  `PyAnalysisCache`; returns None (no result) or the result. A `MaxBias`,\n"
    "  `MinConstraintValues`, `IntegerToBinaryInfo`, `PyBinarySpinInfo`, `IfElseInfo` or\n"
    "  `PyModelSpecs` object is stored as that kind of result (read back as a new object), a\n"
    "  sequence of str other than a str as a list of str, and any other object as it is.\n\n"
    "An exception raised by `_run` (an `AttributeError` when it is missing) reaches the caller of\n"
    "`PyPassManager.run` as `PyAnalysisPassError`, with the exception as `__cause__`.\n\n"
    "Example::\n\n"
    "    class CountVariables(PyAnalysisPass):\n"
    "        name = \"count-variables\"\n\n"
    "        def run(self, model, cache):\n"
    "            return self._run(model, cache)\n\n"
    "        def _run(self, model, cache):\n"
    "            return model.num_variables\n\n"
    "The constructor accepts and ignores any arguments; `name` and `run` of this class raise\n"
    "`NotImplementedError`.";

using A = Members<PyAnalysisPass>;
// Four entries, one getter and one method fewer than the transformation table. It has no
// `invalidates` getter and no `backwards`, matching what `kAnalysisDoc` tells a subclass to
// define.
const MemberDef kAnalysisMembers[] = {
    A::raw_constructor<"PyAnalysisPass(*args, **kwargs)", &base_new<PyAnalysisPass>>(kAnalysisDoc),
    A::getter<"name", &base_name<PyAnalysisPass>>(
        "The pass's name: a subclass defines it as a str; here it raises `NotImplementedError`."),
    A::getter<"requires", &base_empty<PyAnalysisPass>>(
        "The names of the passes that must run before this one: an empty list here."),
    A::method<"run($self, model, cache)", &base_run<PyAnalysisPass>>(
        "Raises `NotImplementedError` once `model` and `cache` have converted. A subclass must define\n"
        "`run` (any definition counts, even `run = None`); the pass manager calls `_run` instead."),
};
// No type slots here either; only the members above are set.
const MemberBlock kAnalysisBlock{kAnalysisMembers, {}};

// The `_run` it documents takes the run's top-level passes, the very objects added, which is why
// `meta_run` converts its first argument as a list of passes rather than as a model.
constexpr const char* kMetaDoc =
    "A pass that inspects the pass list it runs in. Subclass it and hand instances to\n"
    "`PyPassManager` or `PyPipeline`. The subclass must define `name` and `run`: a class that\n"
    "inherits either from this one is refused with `RuntimeError` (\"... is not a valid\n"
    "AnalysisPass: must override 'run'\") when the pass is added. Any definition counts, even\n"
    "`run = None`; the pass manager never calls `run`. What it reads and calls on the instance:\n\n"
    "- `name`: a str, given as a class attribute or a property (a method does not serve); the\n"
    "  result is stored in the analysis cache under it;\n"
    "- `requires` (optional, empty here): a sequence of str, not a str: the names of passes that\n"
    "  must have run before this one;\n"
    "- `_run(passes, cache)`: gets a list of the run's top-level passes (the very objects added,\n"
    "  an if-else pass as a new `PyIfElsePass`) and a copy of the `PyAnalysisCache`; returns\n"
    "  None (no result) or any object, which the cache keeps as it is.\n\n"
    "An exception raised by `_run` (an `AttributeError` when it is missing) reaches the caller of\n"
    "`PyPassManager.run` as `PyMetaAnalysisPassError`, with the exception as `__cause__`.\n\n"
    "Example::\n\n"
    "    class CountPasses(PyMetaAnalysisPass):\n"
    "        name = \"count-passes\"\n\n"
    "        def run(self, passes, cache):\n"
    "            return self._run(passes, cache)\n\n"
    "        def _run(self, passes, cache):\n"
    "            return len(passes)\n\n"
    "The constructor accepts and ignores any arguments; `name` and `run` of this class raise\n"
    "`NotImplementedError`.";

using MA = Members<PyMetaAnalysisPass>;
// Same shape as the analysis table, except that `run` is `meta_run`, so the shown signature names
// `passes` in place of `model`.
const MemberDef kMetaMembers[] = {
    MA::raw_constructor<"PyMetaAnalysisPass(*args, **kwargs)", &base_new<PyMetaAnalysisPass>>(kMetaDoc),
    MA::getter<"name", &base_name<PyMetaAnalysisPass>>(
        "The pass's name: a subclass defines it as a str; here it raises `NotImplementedError`."),
    MA::getter<"requires", &base_empty<PyMetaAnalysisPass>>(
        "The names of the passes that must run before this one: an empty list here."),
    MA::method<"run($self, passes, cache)", &meta_run>(
        "Raises `NotImplementedError` once `passes` and `cache` have converted. A subclass must define\n"
        "`run` (any definition counts, even `run = None`); the pass manager calls `_run` instead."),
};
// No type slots for this class either.
const MemberBlock kMetaBlock{kMetaMembers, {}};

}  // namespace

// Registered as subclassable, since a pass of this kind is usable only through a subclass that
// defines `name`, `run` and `backwards`. Unlike `PyPassManager`, the tag declares `kThreadBound`
// false, so instances are not tied to the thread that made them.
OV_CLASS(PyTransformationPass, kSubclassable,
         "The base class of transformation passes written in Python.",
         kTransformationBlock);
// Subclassable for the same reason; its subclasses must define `name` and `run`.
OV_CLASS(PyAnalysisPass, kSubclassable,
         "The base class of analysis passes written in Python.",
         kAnalysisBlock);
// Subclassable too; its block is `kMetaBlock`, whose `run` takes a pass list.
OV_CLASS(PyMetaAnalysisPass, kSubclassable,
         "The base class of meta-analysis passes written in Python.",
         kMetaBlock);

}  // namespace ov::py
