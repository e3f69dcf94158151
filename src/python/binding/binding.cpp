/*
 * Binds Python call arguments to a descriptor's fixed, named parameter list and builds the
 * Python-style TypeError texts for bad calls. It also holds converters from Python objects to
 * string, bool, double and integers. `bind_fastcall` (vectorcall layout) and `bind_tuple` (tuple
 * plus dict) both copy positionals into `out` by index, place each keyword through `bind_keyword`,
 * then require the first `d.required` slots to be set. `out` needs one slot per parameter, all
 * null on entry, because a non-null slot reads as already bound. The stored pointers are borrowed,
 * not new references.
 */
#include "python/binding/binding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "python/binding/exceptions.h"

namespace ov::py {
namespace {

// The class name and a dot are added only when the descriptor has a class cell, so a free function
// reads "f()" and a method "Class.f()".
std::string full_name(const ParameterDescriptor& d) {
  std::string out;
  if (d.cell != nullptr) {
    out += d.cell().def().name;
    out += '.';
  }
  out += d.member_name;
  out += "()";
  return out;
}

// Every parameter can be given by position, so `p` is the positional maximum. With 2 required of 3
// and 4 given, this writes "takes from 2 to 3 positional arguments but 4 were given".
[[gnu::cold]] PythonError too_many_positional(const ParameterDescriptor& d, Py_ssize_t n) {
  auto p = static_cast<Py_ssize_t>(d.names.size());
  std::string text = full_name(d);
  if (d.required == p) {
    text += " takes " + std::to_string(p);
  } else {
    text += " takes from " + std::to_string(d.required) + " to " + std::to_string(p);
  }
  text += " positional arguments but " + std::to_string(n) + (n == 1 ? " was" : " were") + " given";
  return PythonError::with_text(type_error, std::move(text));
}

[[gnu::cold]] PythonError multiple_values(const ParameterDescriptor& d, std::size_t i) {
  return PythonError::with_text(type_error, full_name(d) + " got multiple values for argument '" +
                                                d.names[i] + "'");
}

// The key's str goes into the text; if that conversion fails, its own exception is returned
// instead of the TypeError.
[[gnu::cold]] PythonError unexpected_keyword(const ParameterDescriptor& d, PyObject* name) {
  Ref s = Ref::steal(PyObject_Str(name));
  const char* text = s ? PyUnicode_AsUTF8(s.get()) : nullptr;
  if (text == nullptr) return PythonError::fetch();
  return PythonError::with_text(type_error, full_name(d) + " got an unexpected keyword argument '" +
                                                text + "'");
}

// Only the first `d.required` slots are scanned, so optional parameters never appear. One name
// reads 'a', two read 'a' and 'b', and three read 'a', 'b', and 'c'.
[[gnu::cold]] PythonError missing_required(const ParameterDescriptor& d, PyObject** out) {
  std::vector<const char*> missing;
  for (int i = 0; i < d.required; ++i) {
    if (out[i] == nullptr) missing.push_back(d.names[static_cast<std::size_t>(i)]);
  }
  std::string text = full_name(d) + " missing " + std::to_string(missing.size()) +
                     " required positional " + (missing.size() == 1 ? "argument" : "arguments") +
                     ": ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) {
      if (missing.size() == 2) {
        text += " and ";
      } else if (i + 1 == missing.size()) {
        text += ", and ";
      } else {
        text += ", ";
      }
    }
    text += '\'';
    text += missing[i];
    text += '\'';
  }
  return PythonError::with_text(type_error, std::move(text));
}

// Interned names are made on first use and kept for the life of the process.
PyObject* interned_name(const ParameterDescriptor& d, std::size_t i) {
  // `slot` is a reference into the descriptor's cache, so the first call fills it for all later
  // calls; failure to intern is fatal.
  PyObject*& slot = d.interned[i];
  if (slot == nullptr) {
    slot = PyUnicode_InternFromString(d.names[i]);
    if (slot == nullptr) fail("Python API call failed");
  }
  return slot;
}

// The index of the parameter named `key`, or -1.
Py_ssize_t find_parameter(const ParameterDescriptor& d, PyObject* key) {
  // The first pass compares pointers only, so a key that is the very interned name object matches
  // cheaply. The second pass compares UTF-8 bytes, so an equal string that is a different object
  // still matches.
  const std::size_t n = d.names.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (interned_name(d, i) == key) return static_cast<Py_ssize_t>(i);
  }
  if (!PyUnicode_Check(key)) return -1;
  Py_ssize_t len = 0;
  const char* text = PyUnicode_AsUTF8AndSize(key, &len);
  // A key with no UTF-8 form is treated as unknown, which leads to the unexpected-keyword error.
  if (text == nullptr) {
    PyErr_Clear();
    return -1;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The lengths are compared before `memcmp`, so a shorter name is never read past its end.
    if (std::strlen(d.names[i]) == static_cast<std::size_t>(len) &&
        std::memcmp(d.names[i], text, static_cast<std::size_t>(len)) == 0) {
      return static_cast<Py_ssize_t>(i);
    }
  }
  return -1;
}

PyStatus bind_keyword(const ParameterDescriptor& d, PyObject* key, PyObject* value, PyObject** out) {
  Py_ssize_t i = find_parameter(d, key);
  if (i < 0) return unexpected_keyword(d, key);
  // A slot already filled by a positional or an earlier keyword means the argument was given
  // twice.
  if (out[i] != nullptr) return multiple_values(d, static_cast<std::size_t>(i));
  out[i] = value;
  return None{};
}

PyStatus check_required(const ParameterDescriptor& d, PyObject** out) {
  for (int i = 0; i < d.required; ++i) {
    // The first gap hands the whole array over, so one error lists every missing required
    // parameter.
    if (out[i] == nullptr) return missing_required(d, out);
  }
  return None{};
}

}  // namespace

PyStatus bind_fastcall(const ParameterDescriptor& d, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, PyObject** out) {
  // This strips the offset flag bit that vectorcall may set in the count.
  nargs = PyVectorcall_NARGS(nargs);
  // The count is checked before copying, so `out` is never written past its last slot.
  if (nargs > static_cast<Py_ssize_t>(d.names.size())) return too_many_positional(d, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames != nullptr) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In the vectorcall layout the keyword values follow the positionals, so keyword `k` sits at
      // `args[nargs + k]`.
      PyStatus s = bind_keyword(d, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out);
      if (!s.ok()) return s;
    }
  }
  return check_required(d, out);
}

PyStatus bind_tuple(const ParameterDescriptor& d, PyObject* args, PyObject* kwargs, PyObject** out) {
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > static_cast<Py_ssize_t>(d.names.size())) return too_many_positional(d, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    // Keywords bind in dict order, so with several bad keywords the first one in that order
    // decides the error.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      PyStatus s = bind_keyword(d, key, value, out);
      if (!s.ok()) return s;
    }
  }
  return check_required(d, out);
}

PythonError argument_error(const char* name, PythonError error) {
  // Only a TypeError is rewritten with the "argument 'name': " prefix; any other error is returned
  // unchanged.
  if (error.type() != PyExc_TypeError) return error;
  PyObject* value = error.value();
  Ref text = Ref::steal(PyObject_Str(value));
  const char* s = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (s == nullptr) return PythonError::fetch();
  PythonError wrapped =
      PythonError::with_text(type_error, std::string("argument '") + name + "': " + s);
  PyObject* cause = PyException_GetCause(value);  // new reference or null
  // `PyException_SetCause` takes over the new reference from `PyException_GetCause`, so the cause
  // is not released here.
  if (cause != nullptr) PyException_SetCause(wrapped.value(), cause);
  return wrapped;
}

PyResult<std::string> FromPy<std::string>::convert(PyObject* o) {
  if (!PyUnicode_Check(o)) return cast_error(o, "str");
  Py_ssize_t len = 0;
  const char* text = PyUnicode_AsUTF8AndSize(o, &len);
  if (text == nullptr) return PythonError::fetch();
  // The byte length is kept, so a string with embedded null characters is copied whole.
  return std::string(text, static_cast<std::size_t>(len));
}

PyResult<bool> FromPy<bool>::convert(PyObject* o) {
  if (PyBool_Check(o)) return o == Py_True;
  // NumPy's boolean scalar counts as a boolean too.
  const char* name = Py_TYPE(o)->tp_name;
  // The type name is matched so NumPy is never imported; the object's truth value gives the
  // result.
  if (std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0) {
    int t = PyObject_IsTrue(o);
    if (t < 0) return PythonError::fetch();
    return t == 1;
  }
  return cast_error(o, "PyBool");
}

PyResult<double> FromPy<double>::convert(PyObject* o) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return PythonError::fetch();
  return v;
}

PyResult<long long> convert_signed(PyObject* o, long long min, long long max) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) return PythonError::fetch();
  // The overflow flag covers values outside long long, and `min`/`max` narrow that to the target
  // type; both cases give the same OverflowError.
  if (overflow != 0 || v < min || v > max) {
    return PythonError::with_static(overflow_error, "out of range integral type conversion attempted");
  }
  return v;
}

PyResult<unsigned long long> convert_unsigned(PyObject* o, unsigned long long max) {
  // A plain int is its own index: no call through the number protocol.
  Ref index = PyLong_CheckExact(o) ? Ref::borrow(o) : Ref::steal(PyNumber_Index(o));
  if (!index) return PythonError::fetch();
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) return PythonError::fetch();
  // A negative value, whether it fits in long long or not, is rejected before any unsigned read.
  if (overflow < 0 || (overflow == 0 && v < 0)) {
    return PythonError::with_static(overflow_error, "can't convert negative int to unsigned");
  }
  unsigned long long u = 0;
  // A positive overflow means the value is above the long long maximum; 2**63, for example, is
  // read again as unsigned and then checked against `max`.
  if (overflow > 0) {
    u = PyLong_AsUnsignedLongLong(index.get());
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return PythonError::fetch();
  } else {
    u = static_cast<unsigned long long>(v);
  }
  if (u > max) {
    return PythonError::with_static(overflow_error, "out of range integral type conversion attempted");
  }
  return u;
}

PythonError str_as_sequence_error() {
  return PythonError::with_static(type_error, "Can't extract `str` to `Vec`");
}

PythonError not_a_sequence_error(PyObject* o) { return cast_error(o, "Sequence"); }

PyResult<Ref> checked_new(PyObject* o) {
  // A null from an API that returns a new reference means an exception is set, and it is fetched.
  if (o == nullptr) return PythonError::fetch();
  return Ref::steal(o);
}

PythonError cannot_delete_attribute() {
  return PythonError::with_static(attribute_error, "can't delete attribute");
}

PythonError length_overflow() { return PythonError::without_args(overflow_error); }

}  // namespace ov::py
