// `PyResultView` (one sample with what is recorded for it) and
// `PyResultIterator`. Both read the live solution under its read lock per
// access; the flag dicts are built after the lock is released.
#include <string>

#include "core/solution/sample_view.h"
#include "python/binding/members.h"
#include "python/sol/py_solution.h"

namespace ov::py {
namespace {

using ViewRef = SelfRef<PyResultView>;

// Narrows the stored 64-bit index to `std::size_t` for the core view.
ResultView result_view(const Solution& s, std::uint64_t index) {
  return ResultView(s, static_cast<std::size_t>(index));
}

// Each getter takes its own read lock, so two getters called in turn can see the solution in
// different states.
std::uint64_t view_counts(const ViewRef& self) {
  auto g = self->solution.read();
  return result_view(*g, self->index).count();
}

std::optional<double> view_obj_value(const ViewRef& self) {
  auto g = self->solution.read();
  return result_view(*g, self->index).obj_value();
}

std::optional<double> view_raw_energy(const ViewRef& self) {
  auto g = self->solution.read();
  return result_view(*g, self->index).raw_energy();
}

std::optional<bool> view_feasible(const ViewRef& self) {
  auto g = self->solution.read();
  return result_view(*g, self->index).feasible();
}

// `None` when nothing was recorded; otherwise one `bool` per name, in the map's order. A failed
// key conversion or insertion returns its Python error.
PyResult<Ref> flag_dict(std::optional<OrderedMap<std::string, bool>> flags) {
  if (!flags) return Ref::borrow(Py_None);
  OV_PY_TRY(Ref dict, checked_new(PyDict_New()));
  for (const auto& entry : *flags) {
    OV_PY_TRY(Ref key, to_py(entry.key));
    if (PyDict_SetItem(dict.get(), key.get(), entry.value ? Py_True : Py_False) < 0) return PythonError::fetch();
  }
  return dict;
}

// The lambda's scope ends the read guard before `flag_dict` creates Python objects, so no Python
// runs under the solution's lock.
PyResult<Ref> view_constraints(const ViewRef& self) {
  auto flags = [&] {
    auto g = self->solution.read();
    return result_view(*g, self->index).constraints();
  }();
  return flag_dict(std::move(flags));
}

PyResult<Ref> view_variable_bounds(const ViewRef& self) {
  auto flags = [&] {
    auto g = self->solution.read();
    return result_view(*g, self->index).variable_bounds();
  }();
  return flag_dict(std::move(flags));
}

// Shares the view's position (solution handle and index) rather than copying samples.
NewObject<PySampleView> view_sample(const ViewRef& self) { return NewObject<PySampleView>{self.value()}; }

// Formats while holding the read lock; only C++ code runs here.
std::string view_str(const ViewRef& self) {
  std::string out;
  auto g = self->solution.read();
  SampleView(*g, static_cast<std::size_t>(self->index)).fmt_values(out);
  return out;
}

using V = Members<PyResultView>;
const MemberDef kViewMembers[] = {
    V::getter<"counts", &view_counts>("How often the sample was seen."),
    V::getter<"obj_value", &view_obj_value>("The sample's objective value, or None."),
    V::getter<"raw_energy", &view_raw_energy>("The solver's energy of the sample, or None."),
    V::getter<"feasible", &view_feasible>(
        "Whether the sample satisfies every constraint and bound, compared exactly (no tolerance),\n"
        "or None when the solution was not evaluated."),
    V::getter<"constraints", &view_constraints>("Per constraint name, whether the sample satisfies it."),
    V::getter<"variable_bounds", &view_variable_bounds>(
        "Per variable name, whether the sample keeps the variable within its bounds."),
    V::getter<"sample", &view_sample>("The sample's values, a sample view."),
};
const SlotDef kViewSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&view_str>>()},
};
const MemberBlock kViewBlock{kViewMembers, kViewSlots};

// ---- PyResultIterator ----

Ref iterator_self(const SelfRef<PyResultIterator>& self) { return Ref::borrow(self.object()); }

// The index moves past the one read even when the end is reported, so later calls keep returning
// the end. It saturates at the largest value, because a wrap to 0 would restart iteration. E.g.
// with 3 samples, index 3 becomes 4 and returns nothing. The sample count is read again on every
// call.
std::optional<NewObject<PyResultView>> iterator_next(const SelfMut<PyResultIterator>& self) {
  SamplePosition& it = self.value();
  const std::uint64_t index = it.index;
  // Advances also when the end is signalled.
  it.index = index + 1 == 0 ? index : index + 1;
  if (index >= it.solution.read()->num_samples()) return std::nullopt;
  return NewObject<PyResultView>{SamplePosition{it.solution, index}};
}

const SlotDef kIteratorSlots[] = {
    {Py_tp_iter, slot_fn<&unary_entry<&iterator_self>>()},
    {Py_tp_iternext, slot_fn<&iternext_entry<&iterator_next>>()},
};
// No Python-visible members, only the iteration protocol.
const MemberBlock kIteratorBlock{{}, kIteratorSlots};

}  // namespace

OV_CLASS(PyResultView, kNotSubclassable,
         "One sample of a solution with everything recorded for it.",
         kViewBlock);
OV_CLASS(PyResultIterator, kNotSubclassable,
         "Iterates over the result views of a solution.",
         kIteratorBlock);

}  // namespace ov::py
