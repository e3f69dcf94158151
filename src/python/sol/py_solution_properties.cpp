// The properties of `PySolution`. Getters copy a field out under the read
// lock and build the Python value after releasing it; setters convert (and
// copy an array) before the write lock is taken, which they hold only to
// swap the field.
#include "python/binding/members.h"
#include "python/binding/numpy_array.h"
#include "python/binding/py_enums.h"
#include "python/sol/py_solution.h"
#include "python/sol/py_timing.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

using SolutionRef = SelfRef<PySolution>;
using SolutionMut = SelfMut<PySolution>;

// Absent values become a borrowed None; present ones become a one-dimensional float64 array built
// from the vector.
PyResult<Ref> optional_array(std::optional<std::vector<double>> values) {
  if (!values) return Ref::borrow(Py_None);
  return numpy::new_f64(*values);
}

PyResult<Ref> prop_obj_values(const SolutionRef& self) {
  // The read guard is a temporary, so it is dropped at the end of this statement, after the
  // optional has been copied and before any Python object is made.
  std::optional<std::vector<double>> v = self->read()->obj_values;
  return optional_array(std::move(v));
}

PyResult<Ref> prop_raw_energies(const SolutionRef& self) {
  std::optional<std::vector<double>> v = self->read()->raw_energies;
  return optional_array(std::move(v));
}

PyResult<Ref> prop_counts(const SolutionRef& self) {
  // Unlike the two float fields, counts is a plain vector rather than an optional, so an empty
  // solution gives an empty array, never None.
  std::vector<std::uint64_t> counts = self->read()->counts;
  return numpy::new_u64(counts);
}

std::optional<NewObject<PyTiming>> prop_runtime(const SolutionRef& self) {
  std::optional<Timing> t = self->read()->timing;
  // No recorded timing gives None through the empty optional; otherwise a new `PyTiming` is built
  // from the copied timing.
  if (!t) return std::nullopt;
  return NewObject<PyTiming>{*t};
}

NewObject<PySense> prop_sense(const SolutionRef& self) {
  // The sense is handed to the Python enum as its one-byte code.
  return NewObject<PySense>{static_cast<std::uint8_t>(self->read()->sense)};
}

NewObject<PyResultIterator> prop_results(const SolutionRef& self) {
  // The iterator starts at sample 0 and holds the object's own solution, not a snapshot like the
  // one `filter` takes.
  return NewObject<PyResultIterator>{SamplePosition{self.value(), 0}};
}

NewObject<PySamplesIterator> prop_samples(const SolutionRef& self) {
  return NewObject<PySamplesIterator>{SamplePosition{self.value(), 0}};
}

std::vector<std::string> prop_variable_names(const SolutionRef& self) { return self->read()->variable_names(); }

Ref prop_best_sample_idx(const SolutionRef&) { fail("not implemented: SET RETURN TYPE"); }

// None, or the elements of a one-dimensional float64 array (a contiguous one).
struct ValuesArg {
  std::optional<std::vector<double>> values;
  // None clears the field; anything else must be a one-dimensional float64 array, or the view call
  // fails here. A non-contiguous array is not rejected yet: the result carries no values and the
  // flag set.
  static PyResult<ValuesArg> from_py(PyObject* o) {
    if (o == Py_None) return ValuesArg{};
    OV_PY_TRY(numpy::ArrayView a, numpy::view(o, numpy::Dtype::Float64, 1));
    if (!a.contiguous()) return ValuesArg{std::nullopt, true};
    std::vector<double> v(a.rows());
    // Elements are copied one by one through the view, so the stored vector does not depend on the
    // array afterwards.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = a.at<double>(i);
    return ValuesArg{std::move(v)};
  }
  // Refused in the body, after the receiver's borrow, as the order of checks wants.
  bool not_contiguous = false;
};

PyStatus set_obj_values(const SolutionMut& self, ValuesArg values) {
  if (values.not_contiguous) return numpy::not_contiguous();
  // The previous value is moved into `old`, declared outside the guard's scope, so it is destroyed
  // after the write lock is released rather than while it is held.
  std::optional<std::vector<double>> old;
  {
    auto g = self->write();
    old = std::exchange(g->obj_values, std::move(values.values));
  }
  return None{};
}

PyStatus set_raw_energies(const SolutionMut& self, ValuesArg values) {
  if (values.not_contiguous) return numpy::not_contiguous();
  std::optional<std::vector<double>> old;
  {
    auto g = self->write();
    old = std::exchange(g->raw_energies, std::move(values.values));
  }
  return None{};
}

// `TimingArg` has already copied the timing out of its `PyTiming`, so the write lock covers only
// the assignment.
None set_runtime(const SolutionMut& self, TimingArg timing) {
  self->write()->timing = timing.timing;
  return None{};
}

using M = Members<PySolution>;
// Each setter's name carries its parameter name in parentheses and pairs with the getter of the
// same property name.
const MemberDef kMembers[] = {
    M::getter<"obj_values", &prop_obj_values>(
        "The objective value of each sample as a float array, or None."),
    M::getter<"raw_energies", &prop_raw_energies>(
        "The solver's energy of each sample as a float array, or None."),
    M::getter<"counts", &prop_counts>("How often each sample was seen, as an unsigned integer array."),
    M::getter<"runtime", &prop_runtime>("The solve's timing, a `PyTiming`, or None."),
    M::getter<"sense", &prop_sense>("The optimisation sense."),
    M::getter<"results", &prop_results>(
        "An iterator over result views: each sample with its recorded values."),
    M::getter<"samples", &prop_samples>(
        "An iterator over sample views: the variable values of each sample."),
    M::getter<"variable_names", &prop_variable_names>(
        "The names of the solution's variables, in column order."),
    M::getter<"best_sample_idx", &prop_best_sample_idx>(
        "Not available: reading it raises `PyInternalPanicError`."),
    M::setter<"obj_values(values)", &set_obj_values>(),
    M::setter<"raw_energies(values)", &set_raw_energies>(),
    M::setter<"runtime(timing)", &set_runtime>(),
};

}  // namespace

// The block adds members only, no slots.
const MemberBlock kSolutionPropertiesBlock{kMembers, {}};

}  // namespace ov::py
