// Parameters that take one of several Python shapes: variants tried in a
// fixed order, the first that converts wins and the errors of the others are
// dropped. When all fail, one `TypeError` reports every variant:
//   failed to extract enum E ('A | B')
//   - variant A (A): TypeError: failed to extract field E::A.0, caused by …
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "python/binding/binding.h"

namespace ov::py {

// "ClassName: str(e)" and ", caused by …" for each cause in the chain.
std::string error_chain_text(PyObject* exception);

// The "failed to extract field {enum}::{variant}.0" error, caused by `cause`.
PythonError field_error(const char* enum_name, const char* variant, PythonError cause);

// The composed error once every variant failed.
PythonError union_error(const char* enum_name, std::span<const char* const> variants,
                        std::span<PythonError> errors);

namespace union_detail {

// The result of the first variant that converts, else the first error that
// passes through, else the last variant's error; the errors of the variants
// before it go into `errors`. Each result is returned as it comes, never
// parked in a temporary optional.
template <class T, std::size_t I, std::size_t N, class F, class... Rest>
PyResult<T> first_of(PyObject* o, std::array<std::optional<PythonError>, N>& errors, F& f, Rest&... rest) {
  PyResult<T> r = f(o);
  if constexpr (sizeof...(Rest) == 0) {
    return r;
  } else {
    if (r.ok() || r.error().passes_through()) return r;
    errors[I].emplace(std::move(r).error());
    return first_of<T, I + 1>(o, errors, rest...);
  }
}

}  // namespace union_detail

// Tries `variants` (callables PyObject* -> PyResult<T>) in order. A failed
// variant's error stays lazy (no exception object is made) unless every
// variant fails. An exception that passes through (an interrupt raised by a
// variant's Python code) ends the tries and is the answer, unchanged.
template <class T, std::size_t N, class... F>
PyResult<T> extract_union(PyObject* o, const char* enum_name,
                          const std::array<const char*, N>& names, F&&... variants) {
  static_assert(sizeof...(F) == N && N > 0);
  std::array<std::optional<PythonError>, N> errors;
  PyResult<T> r = union_detail::first_of<T, 0>(o, errors, variants...);
  if (r.ok() || r.error().passes_through()) return r;
  errors[N - 1].emplace(std::move(r).error());
  std::vector<PythonError> list;
  list.reserve(N);
  for (std::size_t k = 0; k < N; ++k) list.push_back(field_error(enum_name, names[k], std::move(*errors[k])));
  return union_error(enum_name, names, list);
}

// A tuple of exactly `n` items (or a tuple subclass).
PyStatus check_tuple(PyObject* o, Py_ssize_t n);

template <class A, class B>
struct FromPy<std::tuple<A, B>> {
  static PyResult<std::tuple<A, B>> convert(PyObject* o) {
    OV_PY_CHECK(check_tuple(o, 2));
    OV_PY_TRY(A a, FromPy<A>::convert(PyTuple_GET_ITEM(o, 0)));
    OV_PY_TRY(B b, FromPy<B>::convert(PyTuple_GET_ITEM(o, 1)));
    return std::tuple<A, B>(std::move(a), std::move(b));
  }
};

}  // namespace ov::py
