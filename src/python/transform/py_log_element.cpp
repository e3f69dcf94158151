// `PyLogElement`: the pass name, kind, timing and nested entries of one
// execution-log entry, each read building new objects.
#include "python/transform/py_log_element.h"

#include "python/binding/members.h"
#include "python/transform/solution_bridge.h"
#include "python/transform/args.h"

namespace ov::py {
namespace {

// A copy without the records, at every depth.
LogElement public_copy(const LogElement& e) {
  // Fields not copied below keep their defaults, so no record from `e` reaches the Python object.
  LogElement out;
  out.timing = e.timing;
  out.pass_name = e.pass_name;
  out.kind = e.kind;
  // An absent components list stays absent, which reads as None. A present but empty list stays an
  // empty list.
  if (e.components) {
    out.components.emplace();
    out.components->reserve(e.components->size());
    // Recurses once per nesting level of the entry.
    for (const LogElement& c : *e.components) out.components->push_back(public_copy(c));
  }
  return out;
}

std::string log_pass_name(const SelfRef<PyLogElement>& self) { return self->pass_name; }

PyResult<Ref> log_kind(const SelfRef<PyLogElement>& self) { return action_to_py(self->kind); }

PyResult<Ref> log_timing(const SelfRef<PyLogElement>& self) { return timing_to_py(self->timing); }

PyResult<Ref> log_components(const SelfRef<PyLogElement>& self) {
  if (!self->components) return Ref::borrow(Py_None);
  return log_to_py(*self->components);
}

using M = Members<PyLogElement>;
const MemberDef kMembers[] = {
    M::getter<"pass_name", &log_pass_name, kUnguarded>("The name of the pass."),
    M::getter<"kind", &log_kind, kUnguarded>("What the pass did, a `PyActionType`."),
    M::getter<"timing", &log_timing, kUnguarded>("When the pass started and ended, a `PyTiming`."),
    M::getter<"components", &log_components, kUnguarded>(
        "The entries of the passes nested in a pipeline or if-else pass, or None."),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyLogElement, kNotSubclassable,
         "One entry of an execution log: a pass, what it did and how long it took.",
         kBlock);

PyResult<Ref> log_to_py(const ExecutionLog& log) {
  // `PyList_New` leaves every slot null. If a later item fails, the list is dropped with the
  // remaining null slots, which list deallocation accepts.
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(log.size()))));
  for (std::size_t i = 0; i < log.size(); ++i) {
    OV_PY_TRY(Ref item, new_object<PyLogElement>(public_copy(log[i])));
    // `PyList_SET_ITEM` steals the reference, hence `release()`.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

}  // namespace ov::py
