// `PyModelMetadata`: lookup, insertion, removal, a dictionary copy and the
// wrapped text. These members run outside the panic guard. Every step copies
// what it needs under the map's lock and calls Python only afterwards: a
// replaced or removed value is released after unlocking, and the text calls
// `str()` on copies of the entries, so a value's `__str__` or finaliser may
// use the same map.
#include "python/binding/members.h"
#include "python/model/py_model_metadata.h"

#include <utility>
#include <vector>

namespace ov::py {
namespace {

constexpr std::size_t kLineWidth = 80;

using Entries = std::vector<std::pair<std::string, Ref>>;

Entries copy_entries(const SharedMetadata& map) {
  Entries out;
  auto guard = map.read();
  out.reserve(guard->size());
  for (const auto& e : *guard) out.emplace_back(e.key, e.value.copy());
  return out;
}

// `str(o)`, or the placeholder for an object whose `str()` fails (the
// failure is reported as unraisable, not raised).
std::string text_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Str(o));
  if (s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
    if (p != nullptr) return std::string(p, static_cast<std::size_t>(n));
  }
  PyErr_WriteUnraisable(o);
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(o)));
  const char* text = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return "<unprintable object>";
  }
  return std::string("<unprintable ") + text + " object>";
}

// "{'k': 'v', ...}": entries joined by ", ", or by ",\n  " once the running
// line would pass 80 bytes; a first entry too long for the first line starts
// on an indented line of its own.
std::string write_text(const Entries& entries) {
  std::string out = "{";
  std::size_t running = 1;
  bool first = true;
  for (const auto& [key, value] : entries) {
    std::string item = "'" + key + "': '" + text_of(value.get()) + "'";
    if (first) {
      if (item.size() <= kLineWidth - 1) {
        running = item.size() + 1;
      } else {
        out += "\n  ";
        running = item.size() + 2;
      }
      first = false;
    } else if (running + item.size() + 2 <= kLineWidth) {
      out += ", ";
      running += item.size() + 2;
    } else {
      out += ",\n  ";
      running = item.size() + 2;
    }
    out += item;
  }
  out += "}";
  return out;
}

PyResult<Ref> md_new(PyTypeObject* cls) { return new_object_of_type<PyModelMetadata>(cls, PyModelMetadata::new_shared()); }

std::size_t md_len(const SelfRef<PyModelMetadata>& self) { return self->read()->size(); }

PyResult<std::string> key_arg(PyObject* key) {
  auto k = FromPy<std::string>::convert(key);
  if (!k.ok()) return argument_error("key", std::move(k).error());
  return std::move(k).value();
}

PyResult<int> md_contains(PyObject* self, PyObject* key) {
  OV_PY_TRY(SelfRef<PyModelMetadata> md, extract_ref<PyModelMetadata>(self));
  OV_PY_TRY(std::string k, key_arg(key));
  return md->read()->contains(k) ? 1 : 0;
}

Ref lookup(const SharedMetadata& map, const std::string& key) {
  auto guard = map.read();
  const Ref* v = guard->find(key);
  return v != nullptr ? v->copy() : Ref::borrow(Py_None);
}

PyResult<Ref> md_subscript(PyObject* self, PyObject* key) {
  OV_PY_TRY(SelfRef<PyModelMetadata> md, extract_ref<PyModelMetadata>(self));
  OV_PY_TRY(std::string k, key_arg(key));
  return lookup(md.value(), k);
}

Ref md_get_item(const SelfRef<PyModelMetadata>& self, std::string key) { return lookup(self.value(), key); }

// The previous value, released by the caller after the lock.
Ref store(const SharedMetadata& map, std::string key, Ref value) {
  auto guard = map.write();
  if (Ref* old = guard->find(key)) return std::exchange(*old, std::move(value));
  guard->insert(std::move(key), std::move(value));
  return Ref();
}

Ref erase(const SharedMetadata& map, const std::string& key) {
  auto guard = map.write();
  std::optional<Ref> old = guard->swap_erase(key);
  return old ? std::move(*old) : Ref();
}

PyResult<int> md_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
  OV_PY_TRY(SelfMut<PyModelMetadata> md, extract_mut<PyModelMetadata>(self));
  OV_PY_TRY(std::string k, key_arg(key));
  Ref old = value != nullptr ? store(md.value(), std::move(k), Ref::borrow(value)) : erase(md.value(), k);
  return 0;
}

None md_set_item(const SelfMut<PyModelMetadata>& self, std::string key, PyObject* value) {
  Ref old = store(self.value(), std::move(key), Ref::borrow(value));
  return None{};
}

None md_del_item(const SelfMut<PyModelMetadata>& self, std::string key) {
  Ref old = erase(self.value(), key);
  return None{};
}

PyResult<Ref> md_to_dict(const SelfRef<PyModelMetadata>& self) {
  Entries entries = copy_entries(self.value());
  OV_PY_TRY(Ref d, checked_new(PyDict_New()));
  for (const auto& [key, value] : entries) {
    Ref k = Ref::steal(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
    if (!k || PyDict_SetItem(d.get(), k.get(), value.get()) < 0) {
      PyErr_Clear();
      fail("failed to insert into the metadata dictionary");
    }
  }
  return d;
}

// The entries, written as text by the result conversion: `str()` of a value
// runs Python, which must not find the map borrowed.
struct MetadataText {
  Entries entries;
};

}  // namespace

template <>
struct ToPy<MetadataText> {
  static PyResult<Ref> convert(const MetadataText& text) { return ToPy<std::string>::convert(write_text(text.entries)); }
};

namespace {

MetadataText md_str(const SelfRef<PyModelMetadata>& self) { return MetadataText{copy_entries(self.value())}; }

using M = Members<PyModelMetadata>;
const MemberDef kMembers[] = {
    M::constructor<"PyModelMetadata()", &md_new, kUnguarded>(),
    M::method<"get_item($self, key)", &md_get_item, kUnguarded>("The value stored under `key`, or None."),
    M::method<"set_item($self, key, value)", &md_set_item, kUnguarded>("Store `value` under `key`."),
    M::method<"del_item($self, key)", &md_del_item, kUnguarded>("Remove the entry of `key`, if any."),
    M::method<"to_dict($self)", &md_to_dict, kUnguarded>("The entries as a dict."),
};

const SlotDef kSlots[] = {
    {Py_mp_length, slot_fn<&len_entry<&md_len, false>>()},
    {Py_sq_contains, slot_fn<&contains_entry<&md_contains, false>>()},
    {Py_mp_subscript, slot_fn<&binary_entry<&md_subscript, false>>()},
    {Py_mp_ass_subscript, slot_fn<&setitem_entry<&md_ass_subscript, false>>()},
    {Py_tp_str, slot_fn<&unary_entry<&md_str, false>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&md_str, false>>()},
};

const MemberBlock kFixed{kMembers, kSlots};

}  // namespace

OV_CLASS(PyModelMetadata, kSubclassable,
         "A mapping from str keys to arbitrary objects, attached to a model as its `PyModel._metadata`; it is\n"
         "neither copied with the model nor encoded: a copy or a decoded model starts with an empty one.",
         kFixed);

}  // namespace ov::py
