// The bridge from the core's `Result<T>` to the binding layer's `PyResult<T>`:
// a core `Error` becomes the exception of its kind, a value passes through.
#pragma once

#include <utility>

#include "error/result.h"
#include "python/binding/exceptions.h"

namespace ov::py {

template <class T>
PyResult<T> raise_error(Result<T> r) {
  if (!r.ok()) return to_py_err(std::move(r).error());
  return std::move(r).value();
}

inline PyStatus raise_error(Status s) {
  if (!s.ok()) return to_py_err(std::move(s).error());
  return None{};
}

}  // namespace ov::py
