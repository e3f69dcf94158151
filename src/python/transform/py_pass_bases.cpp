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

template <class C>
PyResult<Ref> base_new(PyTypeObject* cls, PyObject*, PyObject*) {
  return new_object_of_type<C>(cls, NoValue{});
}

PythonError not_implemented(std::string_view text) { return PythonError::with_static(not_implemented_error, text); }

template <class C>
PyResult<Ref> base_name(const SelfRef<C>&) {
  return not_implemented("'name' property is not implemented.");
}

template <class C>
std::vector<std::string> base_empty(const SelfRef<C>&) {
  return {};
}

template <class C>
PyResult<Ref> base_run(const SelfRef<C>&, const ModelCopyArg&, const CacheArg&) {
  return not_implemented("'run' method is not implemented.");
}

PyResult<Ref> meta_run(const SelfRef<PyMetaAnalysisPass>&, const std::vector<PyPassArg>&, const CacheArg&) {
  return not_implemented("'run' method is not implemented.");
}

PyResult<Ref> transformation_backwards(const SelfRef<PyTransformationPass>&, const SolutionRefArg&, const CacheArg&) {
  return not_implemented("'backwards' method is not implemented.");
}

// What a pass written in Python provides: the engine reads `name`,
// `requires` (and `invalidates`) from the object and calls `_run` (and
// `_backwards`); `run` and `backwards` here only mark the base class.
constexpr const char* kTransformationDoc =
    "Subclass it to write a transformation pass in Python. The subclass gives:\n\n"
    "- `name`: a str, as a property or a class attribute;\n"
    "- `requires`, `invalidates` (optional): sequences of analysis names;\n"
    "- `_run(model, cache)`: rewrites the model and returns a `PyTransformationOutcome`,\n"
    "  or a tuple (model, action) or (model, action, analysis);\n"
    "- `_backwards(solution, cache)`: maps a solution of the rewritten model back.\n\n"
    "The constructor accepts and ignores any arguments; `name`, `run` and `backwards` of\n"
    "the base class raise `NotImplementedError`.";

using T = Members<PyTransformationPass>;
const MemberDef kTransformationMembers[] = {
    T::raw_constructor<"PyTransformationPass(*args, **kwargs)", &base_new<PyTransformationPass>>(
        kTransformationDoc),
    T::getter<"name", &base_name<PyTransformationPass>>("The pass's name; subclasses define it."),
    T::getter<"requires", &base_empty<PyTransformationPass>>(
        "The analyses the pass needs; empty unless a subclass says otherwise."),
    T::getter<"invalidates", &base_empty<PyTransformationPass>>(
        "The analyses the pass makes stale; empty unless a subclass says otherwise."),
    T::method<"run($self, model, cache)", &base_run<PyTransformationPass>>(
        "Not for calling: the pass manager calls the subclass's `_run`. Raises `NotImplementedError`."),
    T::method<"backwards($self, solution, cache)", &transformation_backwards>(
        "Not for calling: the pass manager calls the subclass's `_backwards`. Raises `NotImplementedError`."),
};
const MemberBlock kTransformationBlock{kTransformationMembers, {}};

constexpr const char* kAnalysisDoc =
    "Subclass it to write an analysis pass in Python. The subclass gives:\n\n"
    "- `name`: a str, as a property or a class attribute;\n"
    "- `requires` (optional): a sequence of analysis names;\n"
    "- `_run(model, cache)`: returns the result, which the analysis cache keeps under\n"
    "  the pass's name, or None.\n\n"
    "The constructor accepts and ignores any arguments; `name` and `run` of the base\n"
    "class raise `NotImplementedError`.";

using A = Members<PyAnalysisPass>;
const MemberDef kAnalysisMembers[] = {
    A::raw_constructor<"PyAnalysisPass(*args, **kwargs)", &base_new<PyAnalysisPass>>(kAnalysisDoc),
    A::getter<"name", &base_name<PyAnalysisPass>>("The pass's name; subclasses define it."),
    A::getter<"requires", &base_empty<PyAnalysisPass>>(
        "The analyses the pass needs; empty unless a subclass says otherwise."),
    A::method<"run($self, model, cache)", &base_run<PyAnalysisPass>>(
        "Not for calling: the pass manager calls the subclass's `_run`. Raises `NotImplementedError`."),
};
const MemberBlock kAnalysisBlock{kAnalysisMembers, {}};

constexpr const char* kMetaDoc =
    "Subclass it to write, in Python, a pass that inspects the passes of a pass list.\n"
    "The subclass gives:\n\n"
    "- `name`: a str, as a property or a class attribute;\n"
    "- `requires` (optional): a sequence of analysis names;\n"
    "- `_run(passes, cache)`: returns its result, or None.\n\n"
    "The constructor accepts and ignores any arguments; `name` and `run` of the base\n"
    "class raise `NotImplementedError`.";

using MA = Members<PyMetaAnalysisPass>;
const MemberDef kMetaMembers[] = {
    MA::raw_constructor<"PyMetaAnalysisPass(*args, **kwargs)", &base_new<PyMetaAnalysisPass>>(kMetaDoc),
    MA::getter<"name", &base_name<PyMetaAnalysisPass>>("The pass's name; subclasses define it."),
    MA::getter<"requires", &base_empty<PyMetaAnalysisPass>>(
        "The analyses the pass needs; empty unless a subclass says otherwise."),
    MA::method<"run($self, passes, cache)", &meta_run>(
        "Not for calling: the pass manager calls the subclass's `_run`. Raises `NotImplementedError`."),
};
const MemberBlock kMetaBlock{kMetaMembers, {}};

}  // namespace

OV_CLASS(PyTransformationPass, kSubclassable,
         "The base class of transformation passes written in Python.",
         kTransformationBlock);
OV_CLASS(PyAnalysisPass, kSubclassable,
         "The base class of analysis passes written in Python.",
         kAnalysisBlock);
OV_CLASS(PyMetaAnalysisPass, kSubclassable,
         "The base class of meta-analysis passes written in Python.",
         kMetaBlock);

}  // namespace ov::py
