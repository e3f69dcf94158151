// NumPy's C array API, imported through NumPy's array-API capsule by
// `_import_array` the first time an array is made or checked. The API table
// is this file's own (no unique symbol), so no other file needs NumPy's
// headers. Dtype descriptors of the exchanged types are fetched once and kept
// for the life of the process, like the API table itself.
#include "python/binding/numpy_array.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <array>
#include <limits>
#include <type_traits>
#include <string>

#include "error/internal_failure.h"

namespace ov::py::numpy {
namespace {

// Set under the interpreter lock, once; never released.
bool g_loaded = false;
PyArray_Descr* g_descr[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

int type_number(Dtype d) {
  switch (d) {
    case Dtype::Bool: return NPY_BOOL;
    case Dtype::Int64: return NPY_INT64;
    case Dtype::UInt64: return NPY_UINT64;
    case Dtype::Float64: return NPY_DOUBLE;
    case Dtype::Object: return NPY_OBJECT;
  }
  return NPY_DOUBLE;
}

// Borrowed: the descriptor is kept.
PyArray_Descr* descr_of(Dtype d) {
  auto& slot = g_descr[static_cast<int>(d)];
  if (slot == nullptr) slot = PyArray_DescrFromType(type_number(d));
  return slot;
}

std::string qualified_type_name(PyObject* o) {
  Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(o)));
  const char* text = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return Py_TYPE(o)->tp_name;
  }
  return text;
}

[[gnu::cold]] PythonError not_an_array(PyObject* o) {
  return PythonError::with_text(type_error,
                                "'" + qualified_type_name(o) + "' object cannot be cast as 'ndarray'");
}

[[gnu::cold]] PythonError dtype_mismatch(PyArrayObject* a, Dtype want) {
  Ref text = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(a))));
  const char* from = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (from == nullptr) PyErr_Clear();
  return PythonError::with_text(type_error, "type mismatch: from=" + std::string(from ? from : "?") +
                                                ", to=" + std::string(dtype_name(want)));
}

[[gnu::cold]] PythonError ndim_mismatch(int have, int want) {
  return PythonError::with_text(type_error, "dimensionality mismatch: from=" + std::to_string(have) +
                                                ", to=" + std::to_string(want));
}

// A new uninitialised C-ordered array of `dtype` (the caller fills it).
// NumPy refuses more axes than it supports.
template <class Size>
PyResult<Ref> empty_array(Dtype dtype, std::span<const Size> shape) {
  OV_PY_CHECK(load());
  std::array<npy_intp, NPY_MAXDIMS> room{};
  std::vector<npy_intp> spill;  // only for more axes than NumPy takes, which it then refuses
  npy_intp* dims = room.data();
  if (shape.size() > room.size()) {
    spill.resize(shape.size());
    dims = spill.data();
  }
  for (std::size_t k = 0; k < shape.size(); ++k) {
    if (shape[k] > static_cast<std::make_unsigned_t<npy_intp>>(std::numeric_limits<npy_intp>::max())) {
      return PythonError::without_args(memory_error);
    }
    dims[k] = static_cast<npy_intp>(shape[k]);
  }
  PyArray_Descr* d = descr_of(dtype);
  Py_INCREF(d);  // stolen by the constructor
  PyObject* a = PyArray_NewFromDescr(&PyArray_Type, d, static_cast<int>(shape.size()), dims, nullptr,
                                     nullptr, 0, nullptr);
  if (a == nullptr) return PythonError::fetch();
  return Ref::steal(a);
}

template <class T>
PyResult<Ref> new_1d(Dtype dtype, std::span<const T> values) {
  const std::size_t n = values.size();
  OV_PY_TRY(Ref a, empty_array(dtype, std::span<const std::size_t>(&n, 1)));
  if (n != 0) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a.get())), values.data(), n * sizeof(T));
  }
  return a;
}

}  // namespace

std::string_view dtype_name(Dtype dtype) {
  switch (dtype) {
    case Dtype::Bool: return "bool";
    case Dtype::Int64: return "int64";
    case Dtype::UInt64: return "uint64";
    case Dtype::Float64: return "float64";
    case Dtype::Object: return "object";
  }
  return "float64";
}

PyStatus load() {
  if (g_loaded) return None{};
  if (_import_array() < 0) return PythonError::fetch();
  for (Dtype d : {Dtype::Bool, Dtype::Int64, Dtype::UInt64, Dtype::Float64, Dtype::Object}) {
    if (descr_of(d) == nullptr) return PythonError::fetch();
  }
  g_loaded = true;
  return None{};
}

bool is_array(PyObject* o) {
  if (!g_loaded) {
    // Only an imported NumPy can have made an array.
    PyObject* np = PyDict_GetItemString(PyImport_GetModuleDict(), "numpy");
    if (np == nullptr) return false;
    if (!load().ok()) {
      PyErr_Clear();
      return false;
    }
  }
  return PyArray_Check(o);
}

bool ArrayView::contiguous() const {
  auto* a = reinterpret_cast<PyArrayObject*>(array.get());
  return PyArray_IS_C_CONTIGUOUS(a) || PyArray_IS_F_CONTIGUOUS(a);
}

PyResult<ArrayView> view(PyObject* o, Dtype dtype, int ndim) {
  if (!is_array(o)) return not_an_array(o);
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if (PyArray_NDIM(a) != ndim) return ndim_mismatch(PyArray_NDIM(a), ndim);
  if (!PyArray_EquivTypes(PyArray_DESCR(a), descr_of(dtype))) return dtype_mismatch(a, dtype);
  ArrayView v;
  v.array = Ref::borrow(o);
  v.ndim = ndim;
  for (int k = 0; k < ndim; ++k) {
    v.shape[k] = static_cast<std::size_t>(PyArray_DIM(a, k));
    v.strides[k] = PyArray_STRIDE(a, k);
  }
  v.data = static_cast<const char*>(PyArray_DATA(a));
  return v;
}

PyResult<ArrayArg> ArrayArg::check(PyObject* o, Dtype dtype, int ndim) {
  OV_PY_CHECK(view(o, dtype, ndim));
  ArrayArg a;
  a.array_ = Ref::borrow(o);
  a.dtype_ = dtype;
  a.ndim_ = ndim;
  return a;
}

PythonError not_contiguous() {
  return PythonError::with_static(type_error, "The given array is not contiguous");
}

PyResult<Ref> new_f64(std::span<const double> values) { return new_1d(Dtype::Float64, values); }
PyResult<Ref> new_i64(std::span<const std::int64_t> values) { return new_1d(Dtype::Int64, values); }
PyResult<Ref> new_u64(std::span<const std::uint64_t> values) { return new_1d(Dtype::UInt64, values); }

PyResult<Ref> new_f64_2d_unset(std::size_t rows, std::size_t cols, double*& data) {
  const std::size_t shape[2] = {rows, cols};
  OV_PY_TRY(Ref a, empty_array(Dtype::Float64, std::span<const std::size_t>(shape)));
  data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a.get())));
  return a;
}

PyResult<Ref> new_object_array(std::vector<Ref>& items) {
  const std::uint64_t n = items.size();
  return new_object_array(items, std::span<const std::uint64_t>(&n, 1));
}

PyResult<Ref> new_object_array(std::vector<Ref>& items, std::span<const std::uint64_t> shape) {
  std::uint64_t count = 1;
  bool zero = false, overflow = false;
  for (std::uint64_t axis : shape) {
    if (axis == 0) zero = true;
    else overflow = __builtin_mul_overflow(count, axis, &count) || overflow;
  }
  if (zero ? !items.empty() : (overflow || count != items.size())) fail("object array shape does not match its items");
  const std::size_t n = items.size();
  OV_PY_TRY(Ref a, empty_array(Dtype::Object, shape));
  auto** slots = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a.get())));
  // The slots are filled before any Python code can see the array.
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* old = slots[i];  // null, or None where NumPy pre-fills
    slots[i] = items[i].release();
    Py_XDECREF(old);
  }
  items.clear();
  return a;
}

}  // namespace ov::py::numpy
