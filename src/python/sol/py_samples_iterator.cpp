// `PySamplesIterator` (the samples of a solution, as sample views, a table
// of lists or a text with the counts) and `PySampleIterator` (the values of
// one sample). Indices are unsigned 64-bit; an index given from Python at or
// above 2^64 is out of range, never cut down to a valid one. An index is
// first taken as a signed 128-bit integer: one beyond that range converts
// no further, as any other key that is no integer.
#include <string>

#include "core/solution/sample_view.h"
#include "python/binding/members.h"
#include "python/sol/py_solution.h"

namespace ov::py {
namespace {

using SamplesRef = SelfRef<PySamplesIterator>;

std::uint64_t advanced(std::uint64_t i) { return i == ~std::uint64_t{0} ? i : i + 1; }

Ref samples_self(const SamplesRef& self) { return Ref::borrow(self.object()); }

std::optional<NewObject<PySampleView>> samples_next(const SelfMut<PySamplesIterator>& self) {
  SamplePosition& it = self.value();
  const std::uint64_t index = it.index;
  it.index = advanced(index);
  if (index >= it.solution.read()->num_samples()) return std::nullopt;
  return NewObject<PySampleView>{SamplePosition{it.solution, index}};
}

std::size_t samples_len(const SamplesRef& self) { return self->solution.read()->num_samples(); }

// One integer of an index: its value when below 2^64, and its decimal text;
// or, for an integer outside the signed 128-bit range, only that mark.
struct IndexPart {
  bool wide = false;
  bool fits = false;
  std::uint64_t value = 0;
  std::string text;
};

// Whether the int `v` lies in the signed 128-bit range: v >> 127, a floor
// shift, is then 0 or -1.
PyResult<bool> fits_i128(PyObject* v) {
  int overflow = 0;
  (void)PyLong_AsLongLongAndOverflow(v, &overflow);
  if (overflow == 0) return true;
  Ref shift = Ref::steal(PyLong_FromLong(127));
  if (!shift) return PythonError::fetch();
  Ref high = Ref::steal(PyNumber_Rshift(v, shift.get()));
  if (!high) return PythonError::fetch();
  long h = PyLong_AsLongAndOverflow(high.get(), &overflow);
  return overflow == 0 && (h == 0 || h == -1);
}

// An int (or an object with `__index__`); none for anything else. A negative
// value within 128 bits is the non-negative `ValueError`.
PyResult<std::optional<IndexPart>> index_part(PyObject* o, bool check_sign) {
  if (!PyIndex_Check(o)) return std::optional<IndexPart>();
  Ref v = Ref::steal(PyNumber_Index(o));
  if (!v) return PythonError::fetch();
  OV_PY_TRY(bool narrow, fits_i128(v.get()));
  if (!narrow) {
    IndexPart wide;
    wide.wide = true;
    return std::optional<IndexPart>(std::move(wide));
  }
  Ref text = Ref::steal(PyObject_Str(v.get()));
  if (!text) return PythonError::fetch();
  OV_PY_TRY(std::string decimal, FromPy<std::string>::convert(text.get()));
  IndexPart part;
  part.text = std::move(decimal);
  if (!part.text.empty() && part.text[0] == '-') {
    if (check_sign) return PythonError::with_text(value_error, "Expected a non-negative number, received: " + part.text);
    return std::optional<IndexPart>(std::move(part));
  }
  unsigned long long u = PyLong_AsUnsignedLongLong(v.get());
  if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();  // 2^64 or more: out of every range
  } else {
    part.fits = true;
    part.value = u;
  }
  return std::optional<IndexPart>(std::move(part));
}

PythonError argument_type_error(PythonError e) { return argument_error("index", std::move(e)); }

PyResult<Ref> samples_getitem(PyObject* self, PyObject* key) {
  OV_PY_TRY(SamplesRef it, extract_ref<PySamplesIterator>(self));
  OV_PY_TRY(std::optional<IndexPart> single, index_part(key, true));
  std::optional<IndexPart> i;
  std::optional<IndexPart> j;
  if (single && !single->wide) {
    i = std::move(single);
  } else {
    // Not an integer of 128 bits: the key must be a pair.
    if (!PyTuple_Check(key)) return argument_type_error(cast_error(key, "PyTuple"));
    if (PyTuple_GET_SIZE(key) != 2) {
      return PythonError::with_text(value_error, "expected tuple of length 2, but got tuple of length " +
                                                     std::to_string(PyTuple_GET_SIZE(key)));
    }
    for (int k = 0; k < 2; ++k) {
      auto part = index_part(PyTuple_GET_ITEM(key, k), false);
      if (!part.ok()) return argument_type_error(std::move(part).error());
      if (!part.value()) {
        Ref failed = Ref::steal(PyNumber_Index(PyTuple_GET_ITEM(key, k)));
        return argument_type_error(PythonError::fetch());
      }
      if (part.value()->wide) {
        return argument_type_error(
            PythonError::with_static(type_error, "out of range integral type conversion attempted"));
      }
      (k == 0 ? i : j) = std::move(part).value();
    }
    for (const auto* p : {&*i, &*j}) {
      if (p->text[0] == '-') {
        return PythonError::with_text(value_error, "Expected a non-negative number, received: " + p->text);
      }
    }
  }
  const std::uint64_t n = it->solution.read()->num_samples();
  const std::uint64_t m = it->solution.read()->samples.size();
  if (!j) {
    if (!i->fits || i->value >= n) {
      return PythonError::with_text(index_error, "index '" + i->text + "' out of bounds for '" +
                                                     std::to_string(n) + "' num samples");
    }
    return new_object<PySampleView>(SamplePosition{it->solution, i->value});
  }
  if (!i->fits || i->value >= n || !j->fits || j->value >= m) {
    return PythonError::with_text(index_error, "index '(" + i->text + ", " + j->text +
                                                   ")' out of bounds for '(" + std::to_string(n) + ", " +
                                                   std::to_string(m) + ")' (num samples, sample len)");
  }
  double v = it->solution.read()->value_ref(static_cast<std::size_t>(i->value), static_cast<std::size_t>(j->value));
  return to_py(v);
}

std::string samples_str(const SamplesRef& self) {
  std::string out = "{\n";
  auto g = self->solution.read();
  const std::size_t rows = std::min(g->num_samples(), g->counts.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) out += ",\n";
    out += "  ";
    SampleView(*g, i).fmt_values(out);
    out += ": ";
    out += std::to_string(g->counts[i]);
  }
  out += "\n}";
  return out;
}

PyResult<Ref> samples_tolist(const SamplesRef& self) {
  std::vector<std::vector<SampleValue>> rows;
  {
    auto g = self->solution.read();
    const std::size_t n = g->num_samples();
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) rows.push_back(SampleView(*g, i).values());
  }
  OV_PY_TRY(Ref outer, checked_new(PyList_New(static_cast<Py_ssize_t>(rows.size()))));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    OV_PY_TRY(Ref row, checked_new(PyList_New(static_cast<Py_ssize_t>(rows[i].size()))));
    for (std::size_t k = 0; k < rows[i].size(); ++k) {
      OV_PY_TRY(Ref v, sample_value_to_py(rows[i][k]));
      PyList_SET_ITEM(row.get(), static_cast<Py_ssize_t>(k), v.release());
    }
    PyList_SET_ITEM(outer.get(), static_cast<Py_ssize_t>(i), row.release());
  }
  return outer;
}

using S = Members<PySamplesIterator>;
const MemberDef kSamplesMembers[] = {
    S::method<"tolist($self)", &samples_tolist>(
        "The samples as a list of lists of values, in column order."),
};
const SlotDef kSamplesSlots[] = {
    {Py_tp_iter, slot_fn<&unary_entry<&samples_self>>()},
    {Py_tp_iternext, slot_fn<&iternext_entry<&samples_next>>()},
    {Py_tp_str, slot_fn<&unary_entry<&samples_str>>()},
    {Py_mp_length, slot_fn<&len_entry<&samples_len>>()},
    {Py_mp_subscript, slot_fn<&binary_entry<&samples_getitem>>()},
};
const MemberBlock kSamplesBlock{kSamplesMembers, kSamplesSlots};

// ---- PySampleIterator ----

Ref sample_self(const SelfRef<PySampleIterator>& self) { return Ref::borrow(self.object()); }

// The value at the next position; any failure (no such sample or column, a
// stored value out of its kind's range) ends the iteration.
PyResult<std::optional<Ref>> sample_next(const SelfMut<PySampleIterator>& self) {
  SampleColumnPosition& it = self.value();
  const std::uint64_t position = it.position;
  it.position = advanced(position);
  std::optional<SampleValue> value;
  {
    auto g = it.solution.read();
    if (position < g->samples.size() && it.index < g->num_samples()) {
      const SampleColumn& column = g->samples.at_index(static_cast<std::size_t>(position)).value;
      if (it.index < column.size()) {
        value = typed_value(column.kind(), column.values()[static_cast<std::size_t>(it.index)]);
      }
    }
  }
  if (!value) return std::optional<Ref>();
  OV_PY_TRY(Ref v, sample_value_to_py(*value));
  return std::optional<Ref>(std::move(v));
}

std::size_t sample_len(const SelfRef<PySampleIterator>& self) { return self->solution.read()->samples.size(); }

const SlotDef kSampleSlots[] = {
    {Py_tp_iter, slot_fn<&unary_entry<&sample_self>>()},
    {Py_tp_iternext, slot_fn<&iternext_entry<&sample_next>>()},
    {Py_mp_length, slot_fn<&len_entry<&sample_len>>()},
};
const MemberBlock kSampleBlock{{}, kSampleSlots};

}  // namespace

OV_CLASS(PySamplesIterator, kNotSubclassable,
         "The samples of a solution as sample views; indexable and iterable.",
         kSamplesBlock);
OV_CLASS(PySampleIterator, kNotSubclassable, "Iterates over the values of one sample.", kSampleBlock);

}  // namespace ov::py
