// `PyVariable`: a handle to one variable of an environment (the environment
// and the id), never a copy of its record. Name, type and bounds are read
// through the environment at each access, so a removed variable fails every
// member that checks existence while its handle stays valid.
#pragma once

#include <vector>

#include "core/environment/variable.h"
#include "python/binding/args.h"

namespace ov::py {

struct PyVariable {
  using Value = Variable;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A variable argument: a `PyVariable` or an object whose `_v` is one.
PyResult<Variable> extract_variable(PyObject* o);
// The same, nothing when the object is none (see `find_native`).
PyResult<std::optional<Variable>> find_variable(PyObject* o);

template <>
struct FromPy<Variable> {
  static PyResult<Variable> convert(PyObject* o) { return extract_variable(o); }
};

// Refuses `InvertedBinary` as the type of a new variable: an inverted binary
// exists only as the partner of a binary variable (`.inv`, `~`), and one
// created by name would have no partner.
PyStatus refuse_inverted_binary(Vtype vtype);

// A new list of new `PyVariable` objects.
PyResult<Ref> variables_to_list(std::vector<Variable> vars);

}  // namespace ov::py
