// Sample keys and sample dicts as Python passes them: a key is a variable
// name or a variable (named through its own environment when needed), and a
// dict keeps its entries in the dict's order. Solution constructors, column
// editing and expression evaluation read them the same way.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/environment/variable.h"
#include "error/result.h"
#include "python/binding/args.h"

namespace ov::py::creation {

// A sample key: a variable name, or a variable whose name is read from its
// own environment when needed. Else `TypeError` "keys have to be 'str' or 'Variable'".
struct VarKey {
  std::variant<std::string, Variable> key;
  static PyResult<VarKey> from_py(PyObject* o);
  // The text, or the variable's name (`VariableNotExisting` once removed).
  Result<std::string> name() const;
};

// One sample dict: its entries in the dict's order.
struct SampleDict {
  std::vector<std::pair<VarKey, double>> entries;
  static PyResult<SampleDict> from_py(PyObject* o);
};

}  // namespace ov::py::creation
