// `PyPipeline` and the two factories of the ready-made pipelines.
//
// Construction and `add` refuse to nest deeper than pass lists may nest.
// `add` refuses a pass through which the pipeline would contain itself (the
// engine would recurse into it without end). Every check that can refuse
// runs before the pipeline changes, so a refused pass leaves it as it was and
// an accepted one is appended in place: adding n passes one at a time costs
// O(n), as building the pipeline from the list does.
#include "python/transform/py_pipeline.h"

#include <string>
#include <unordered_set>

#include "python/binding/members.h"
#include "python/transform/adapters/common.h"
#include "python/transform/adapters/pipeline.h"
#include "python/transform/gc_visit.h"
#include "python/transform/py_pass.h"
#include "transform/pass_manager/ready_made.h"

namespace ov::py {
namespace {

using PipelineRef = SelfRef<PyPipeline>;
using PipelineMut = SelfMut<PyPipeline>;

// Whether `target` is reachable through the pipelines nested in `pass`.
// Walked with a list of its own rather than the stack, since a nesting may
// have grown deeper than any pipeline in it was when it was built. Objects
// already walked are not walked again; an object being changed (only
// `target` can be, on this thread) is not read.
bool reaches(const Pass& pass, PyObject* target) {
  std::vector<const PipelinePass*> todo;
  std::unordered_set<PyObject*> seen;
  auto push = [&todo](const Pass& p) {
    if (const PipelinePass* pipeline = p.pipeline()) {
      todo.push_back(pipeline);
    } else if (const IfElsePass* ie = p.if_else()) {
      todo.push_back(&ie->then_branch());
      todo.push_back(&ie->otherwise_branch());
    }
  };
  push(pass);
  while (!todo.empty()) {
    const PipelinePass* p = todo.back();
    todo.pop_back();
    const Pipeline* native = dynamic_cast<const Pipeline*>(p);
    if (native == nullptr) {
      const auto* adapter = dynamic_cast<const PyPipelineAdapter*>(p->as_any());
      if (adapter == nullptr) continue;
      PyObject* o = adapter->object();
      if (o == target) return true;
      if (!seen.insert(o).second) continue;
      Instance<PyPipeline>* inst = instance_of<PyPipeline>(o);
      if (inst->borrow.load(std::memory_order_relaxed) == kExclusive) continue;
      native = &inst->value;
    }
    for (const Pass& inner : native->pass_list()) push(inner);
  }
  return false;
}

PyResult<Ref> pipeline_new(PyTypeObject* cls, std::vector<PyPassArg> passes, std::optional<std::string> name) {
  OV_PY_TRY(PassList native, into_native(passes));
  // Before the pipeline is made, so a refused one takes no number.
  OV_PY_CHECK(check_nesting_depth(nesting_depth(native) + 1));
  return new_object_of_type<PyPipeline>(cls, Pipeline(std::move(native), std::move(name)));
}

PyStatus pipeline_add(const PipelineMut& self, PyPassArg pass) {
  OV_PY_TRY(Pass native, into_native(pass));
  if (reaches(native, self.object())) {
    return PythonError::with_text(value_error, "pipeline '" + self->name() + "' cannot contain itself");
  }
  OV_PY_CHECK(check_nesting_depth(native.nesting_depth() + 1));
  self.value().add(std::move(native));
  return None{};
}

None pipeline_clear(const PipelineMut& self) {
  self.value().clear();
  return None{};
}

std::size_t pipeline_len(const PipelineRef& self) { return self->len(); }

PyResult<Ref> pipeline_passes(const PipelineRef& self) { return passes_to_py_list(self->pass_list()); }

std::vector<std::string> pipeline_requires(const PipelineRef& self) { return self->requirements(); }

PyResult<Ref> pipeline_satisfies(const PipelineRef& self) {
  OV_PY_TRY(Ref set, checked_new(PySet_New(nullptr)));
  PyStatus status = None{};
  self->satisfies().for_each([&](const std::string& name) {
    if (!status.ok()) return;
    PyResult<Ref> item = to_py(std::string_view(name));
    if (!item.ok()) {
      status = std::move(item).error();
    } else if (PySet_Add(set.get(), item.value().get()) < 0) {
      status = PythonError::fetch();
    }
  });
  if (!status.ok()) return std::move(status).error();
  return set;
}

std::string pipeline_name(const PipelineRef& self) { return self->name(); }

PyResult<std::string> pipeline_str(const PipelineRef& self) {
  InterruptScope scope;
  std::string out;
  fmt_pipeline_block(out, self.value());
  if (Ref interrupt = scope.take()) return PythonError::from_value(std::move(interrupt));
  return out;
}

std::string pipeline_repr(const PipelineRef& self) {
  std::string out;
  self->fmt(out);
  return out;
}

constexpr const char* kPipelineNewDoc =
    "Parameters\n----------\npasses : sequence of passes\n"
    "    The passes, run in this order; the same kinds as `PyPassManager` takes.\n"
    "name : str, optional\n    The pipeline's name; a numbered default when absent.";

using M = Members<PyPipeline>;
const MemberDef kMembers[] = {
    M::constructor<"PyPipeline(passes, name=None)", &pipeline_new>(kPipelineNewDoc),
    M::method<"add($self, pass)", &pipeline_add>(kAddPassDoc),
    M::method<"clear($self)", &pipeline_clear>("Remove every pass."),
    M::getter<"passes", &pipeline_passes>(
        "The passes, in order: a pass written in Python or a `PyPipeline` as the object added, an\n"
        "if-else pass as a new `PyIfElsePass`.\n\n"
        "Raises\n------\nTypeError\n"
        "    On a pipeline made by `PyToBinaryMinimizationPipeline.create` or\n"
        "    `PyToUnconstrainedBinaryPipeline.create` (\"cannot convert a native AnalysisPass to\n"
        "    PyPass\"): their built-in passes have no Python object."),
    M::getter<"requires", &pipeline_requires>("The analyses the pipeline needs from passes run before it."),
    M::getter<"satisfies", &pipeline_satisfies>(
        "The analyses the pipeline makes available to the passes after it."),
    M::getter<"name", &pipeline_name>("The pipeline's name."),
};
const SlotDef kSlots[] = {
    {Py_mp_length, slot_fn<&len_entry<&pipeline_len>>()},
    {Py_tp_str, slot_fn<&unary_entry<&pipeline_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&pipeline_repr>>()},
};
const MemberBlock kBlock{kMembers, kSlots};

// The factories: classes without instances, each with one static method.
PyResult<Ref> create_to_binary_minimization() {
  return new_object<PyPipeline>(pass_manager::to_binary_minimization());
}

PyResult<Ref> create_to_unconstrained(double penalty_factor) {
  return new_object<PyPipeline>(pass_manager::constrained_to_unconstrained(penalty_factor));
}

const MemberDef kToBinaryMembers[] = {
    Members<PyToBinaryMinimizationPipeline>::static_method<"create()", &create_to_binary_minimization>(
        "The pipeline that makes a model a minimisation over binary variables.\n\n"
        "Its passes, in order: check-specs, change-sense (to a minimisation), binary-spin (spin\n"
        "variables to binary ones, s becoming b_s), integer-to-binary.\n\n"
        "It accepts models whose variables are binary, spin or integer with finite bounds (at most\n"
        "2^53 in magnitude), with objective and constraints of any degree; the constraints stay.\n"
        "The run fails with `PyAnalysisPassError` on a real variable, with `PyOrvoModelError` on an\n"
        "integer with an unbounded side and with `PyTransformationPassError` on one with a larger\n"
        "bound."),
};
const MemberBlock kToBinaryBlock{kToBinaryMembers, {}};

const MemberDef kToUnconstrainedMembers[] = {
    Members<PyToUnconstrainedBinaryPipeline>::static_method<"create(penalty_factor)", &create_to_unconstrained>(
        "The pipeline that makes a model an unconstrained minimisation over binary variables, constraints\n"
        "becoming penalties scaled by `penalty_factor`.\n\n"
        "Its passes, in order: check-specs, binary-spin (spin variables to binary ones, s becoming\n"
        "b_s), change-sense (to a minimisation), specs, ge-to-le-constraints,\n"
        "min-value-for-constraint, le-to-eq-constraints (an integer slack variable per inequality),\n"
        "integer-to-binary, max-bias, equality-constraints-to-quadratic-penalty.\n\n"
        "It accepts what `PyToBinaryMinimizationPipeline.create` accepts, with linear constraints\n"
        "only, whose inequalities have whole coefficients and a whole right-hand side. The run\n"
        "fails as there, and with `PyAnalysisPassError` on a constraint of higher degree, with\n"
        "`PyTransformationPassError` on an inequality with a fractional coefficient and with\n"
        "`PyVariableCreationError` on one with a fractional right-hand side."),
};
const MemberBlock kToUnconstrainedBlock{kToUnconstrainedMembers, {}};

constexpr const char* kPipelineDoc =
    "Passes run in order as one pass; may be subclassed."
    OV_THREAD_BOUND_DOC(" A pipeline or pass manager that reads it in another thread raises\n"
                        "`PyInternalPanicError` instead: a new pipeline made there from it, or a pass manager\n"
                        "holding it that runs or is printed there (a pass manager takes it there unread).");

}  // namespace

OV_CLASS(PyPipeline, kSubclassable, kPipelineDoc, kBlock);
OV_CLASS(PyToBinaryMinimizationPipeline, kNotSubclassable,
         "Builds the ready-made pipeline \"to-binary-minimization\".",
         kToBinaryBlock);
OV_CLASS(PyToUnconstrainedBinaryPipeline, kNotSubclassable,
         "Builds the ready-made pipeline \"constrained-to-unconstrained\".",
         kToUnconstrainedBlock);

// The references are dropped once the pipeline is empty, so a finalizer they
// run finds no half-destroyed list.
void PyPipeline::clear(Value& v) {
  PassList dropped = v.pass_list();
  v.clear();
}

int PyPipeline::traverse(const Value& v, visitproc visit, void* arg) { return visit_passes(v.pass_list(), visit, arg); }

PyStatus check_nesting_depth(std::size_t depth) {
  if (depth <= kMaxNestingDepth) return None{};
  return PythonError::with_text(value_error, "pipelines and if-else passes nest at most " +
                                                 std::to_string(kMaxNestingDepth) + " deep, this one would be " +
                                                 std::to_string(depth) + " deep");
}

PyResult<PipelineArg> PipelineArg::from_py(PyObject* o) {
  if (!is_instance<PyPipeline>(o)) return cast_error(o, "PyPipeline");
  return PipelineArg{Ref::borrow(o)};
}

}  // namespace ov::py
