// `PyConstraint`: a handle to one shared constraint, and the constraint
// builder behind `<=`, `==`, `>=` of variables and expressions and behind the
// class's constructor. Only the name changes after construction.
#pragma once

#include <optional>
#include <string>

#include "core/model/constraint.h"
#include "core/util/shared.h"
#include "python/expr/py_expression.h"

namespace ov::py {

struct PyConstraint {
  using Value = Shared<Constraint>;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A constraint argument: a `PyConstraint` or an object whose `_c` is one; a
// new handle to its holder.
PyResult<Shared<Constraint>> extract_constraint(PyObject* o);

template <>
struct FromPy<Shared<Constraint>> {
  static PyResult<Shared<Constraint>> convert(PyObject* o) { return extract_constraint(o); }
};

// left - right compared with 0, constants gathered on the right-hand side;
// an unnamed constraint draws a generated name. Expression operands are
// copied out under their own read locks, left first, one at a time.
PyResult<Shared<Constraint>> build_constraint(const OpsOther& left, const OpsOther& right, Comparator cmp,
                                              std::optional<std::string> name);

}  // namespace ov::py
