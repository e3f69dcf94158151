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

using T = Members<PyTransformationPass>;
const MemberDef kTransformationMembers[] = {
    T::raw_constructor<"PyTransformationPass(*args, **kwargs)", &base_new<PyTransformationPass>>(),
    T::getter<"name", &base_name<PyTransformationPass>>(),
    T::getter<"requires", &base_empty<PyTransformationPass>>(),
    T::getter<"invalidates", &base_empty<PyTransformationPass>>(),
    T::method<"run($self, model, cache)", &base_run<PyTransformationPass>>(),
    T::method<"backwards($self, solution, cache)", &transformation_backwards>(),
};
const MemberBlock kTransformationBlock{kTransformationMembers, {}};

using A = Members<PyAnalysisPass>;
const MemberDef kAnalysisMembers[] = {
    A::raw_constructor<"PyAnalysisPass(*args, **kwargs)", &base_new<PyAnalysisPass>>(),
    A::getter<"name", &base_name<PyAnalysisPass>>(),
    A::getter<"requires", &base_empty<PyAnalysisPass>>(),
    A::method<"run($self, model, cache)", &base_run<PyAnalysisPass>>(),
};
const MemberBlock kAnalysisBlock{kAnalysisMembers, {}};

using MA = Members<PyMetaAnalysisPass>;
const MemberDef kMetaMembers[] = {
    MA::raw_constructor<"PyMetaAnalysisPass(*args, **kwargs)", &base_new<PyMetaAnalysisPass>>(),
    MA::getter<"name", &base_name<PyMetaAnalysisPass>>(),
    MA::getter<"requires", &base_empty<PyMetaAnalysisPass>>(),
    MA::method<"run($self, passes, cache)", &meta_run>(),
};
const MemberBlock kMetaBlock{kMetaMembers, {}};

}  // namespace

OV_CLASS(PyTransformationPass, kSubclassable, nullptr, kTransformationBlock);
OV_CLASS(PyAnalysisPass, kSubclassable, nullptr, kAnalysisBlock);
OV_CLASS(PyMetaAnalysisPass, kSubclassable, nullptr, kMetaBlock);

}  // namespace ov::py
