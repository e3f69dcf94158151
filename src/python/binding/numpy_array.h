// NumPy arrays through NumPy's C array API, reached through its array-API
// capsule on first use (never at module import). Only numpy_array.cpp sees
// NumPy's headers: callers work with `ArrayView`, spans and `Ref`s.
//
// Arrays passed in are read through an `ArrayView`: a strong reference to the
// array with its shape, strides and data pointer, checked for dtype and
// number of dimensions. Elements are read by logical index (any strides,
// negative ones included, unaligned data allowed), so no copy is needed.
// Arrays given back are new, C-contiguous, writable and own their data.
//
// A view is only good until Python code runs: NumPy lets that code move or
// free the buffer of an array that others still reference
// (`ndarray.resize(refcheck=False)`, `__setstate__`) or reshape it in place,
// and no reference, buffer export or weak reference held here prevents all
// of that. So an array argument converts to an `ArrayArg`, which holds and
// checks the array but cannot read it; the body opens its view once every
// argument is converted, and reads it before calling any Python code.
//
// Importing NumPy runs Python code: call `load()` (or any function here) with
// no core lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "python/binding/python_error.h"
#include "python/binding/ref.h"

namespace ov::py::numpy {

// The element types this module exchanges.
enum class Dtype : std::uint8_t { Bool, Int64, UInt64, Float64, Object };
// "bool", "int64", "uint64", "float64", "object".
std::string_view dtype_name(Dtype dtype);

// Imports NumPy's C API once; the import's error otherwise.
PyStatus load();

// True for an ndarray or an instance of a subclass. Without NumPy imported by
// anyone no array can exist: false, and NumPy is not imported for the test.
bool is_array(PyObject* o);

// A checked, read-only view of an array passed in; holds the array alive.
struct ArrayView {
  Ref array;
  int ndim = 0;
  std::size_t shape[2] = {0, 0};
  std::ptrdiff_t strides[2] = {0, 0};
  const char* data = nullptr;

  std::size_t rows() const { return shape[0]; }
  std::size_t cols() const { return ndim > 1 ? shape[1] : 1; }
  // Element reads by logical index; the caller keeps i < shape[0], j < shape[1].
  template <class T>
  T at(std::size_t i) const {
    T v;
    std::memcpy(&v, data + static_cast<std::ptrdiff_t>(i) * strides[0], sizeof(T));
    return v;
  }
  template <class T>
  T at(std::size_t i, std::size_t j) const {
    T v;
    std::memcpy(&v,
                data + static_cast<std::ptrdiff_t>(i) * strides[0] +
                    static_cast<std::ptrdiff_t>(j) * strides[1],
                sizeof(T));
    return v;
  }
  // An object element, borrowed from the array.
  PyObject* object_at(std::size_t i) const { return at<PyObject*>(i); }
  // C- or Fortran-contiguous, as NumPy's flags say.
  bool contiguous() const;
};

// `o` as an array of `ndim` (1 or 2) dimensions whose dtype NumPy deems
// equivalent to `dtype` in native byte order. Otherwise a `TypeError`:
// "'{}' object cannot be cast as 'ndarray'" for a non-array, "type mismatch:
// from={}, to={}" for another dtype, "dimensionality mismatch: from={}, to={}"
// for another number of dimensions.
PyResult<ArrayView> view(PyObject* o, Dtype dtype, int ndim);

// An array argument, checked when converted, read through `open()`.
class ArrayArg {
 public:
  // `o` checked as `view` checks it.
  static PyResult<ArrayArg> check(PyObject* o, Dtype dtype, int ndim);
  // The view of the array as it is now, checked again: Python code run since
  // the conversion may have changed its dtype or shape. Open it after every
  // argument is converted and drop it before any Python code runs.
  PyResult<ArrayView> open() const { return view(array_.get(), dtype_, ndim_); }

 private:
  Ref array_;
  Dtype dtype_ = Dtype::Float64;
  int ndim_ = 1;
};

// `TypeError` "The given array is not contiguous".
PythonError not_contiguous();

// New one-dimensional arrays holding a copy of the values.
PyResult<Ref> new_f64(std::span<const double> values);
PyResult<Ref> new_i64(std::span<const std::int64_t> values);
PyResult<Ref> new_u64(std::span<const std::uint64_t> values);
// A new row-major rows x cols float64 array whose elements the caller writes,
// every one of them, through `data` before any Python code can see it.
PyResult<Ref> new_f64_2d_unset(std::size_t rows, std::size_t cols, double*& data);
// A new one-dimensional object array that takes over the references in `items`
// (every item non-null); `items` is left empty.
PyResult<Ref> new_object_array(std::vector<Ref>& items);
// The same with the given shape, filled in row-major order; the product of
// the axis lengths is the number of items.
PyResult<Ref> new_object_array(std::vector<Ref>& items, std::span<const std::uint64_t> shape);

}  // namespace ov::py::numpy
