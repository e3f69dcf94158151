// `PyConstraintCollection` and `PyConstraintCollectionIterator`: insertion
// one by one and in batches, removal, item access and assignment, the two
// equality tests, iteration over a snapshot, text, encoding and capsules.
// Batch inputs are copied out of their sources before the target is locked,
// so a model's own view can feed its own insertion without waiting on the
// lock the call holds.
#include "python/model/py_constraint_collection.h"

#include "io/constr_coll/collection_text.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/core_result.h"
#include "python/binding/exceptions.h"
#include "python/binding/members.h"
#include "python/binding/py_enums.h"
#include "python/binding/union_param.h"
#include "python/expr/comparison.h"
#include "python/expr/py_environment.h"
#include "python/model/py_constraint.h"
#include "serializer/versionize.h"

namespace ov::py {

namespace {

// Handed to `extract_native` with the attribute name `_cc` in `extract_constraint_collection`.
PyObject* g_cc_attr = nullptr;

// There is one tag per holder kind of `CcContent`, so `_from_capsule` can rebuild the same kind of
// content.
constexpr const char* kCcCapsule = "builtins.capsule.PyConstraintCollectionContent.Cc";
constexpr const char* kModelCapsule = "builtins.capsule.PyConstraintCollectionContent.Model";

// A clone taken under the read lock. The guard ends with the statement, so the copy is detached
// from the shared constraint.
Constraint copy_of(const Shared<Constraint>& c) { return c.read()->clone(); }

PyResult<std::pair<std::optional<std::string>, Constraint>> maybe_named(PyObject* o) {
  using Item = std::pair<std::optional<std::string>, Constraint>;
  // The forms are tried in this order: (name, constraint), (constraint, name), then a bare
  // constraint without a name. Each copies the constraint out of its holder at once.
  static constexpr std::array<const char*, 3> kNames{"NamedA", "NamedB", "Not"};
  return extract_union<Item>(
      o, "MaybeNamedVariants", kNames,
      [](PyObject* x) -> PyResult<Item> {
        OV_PY_TRY(auto t, (FromPy<std::tuple<std::string, Shared<Constraint>>>::convert(x)));
        return Item(std::move(std::get<0>(t)), copy_of(std::get<1>(t)));
      },
      [](PyObject* x) -> PyResult<Item> {
        OV_PY_TRY(auto t, (FromPy<std::tuple<Shared<Constraint>, std::string>>::convert(x)));
        return Item(std::move(std::get<1>(t)), copy_of(std::get<0>(t)));
      },
      [](PyObject* x) -> PyResult<Item> {
        OV_PY_TRY(Shared<Constraint> c, extract_constraint(x));
        return Item(std::nullopt, copy_of(c));
      });
}

// The error every plain refusal of the array form ends with.
PythonError not_an_object_array() { return PythonError::with_static(type_error, "expected a one-axis array of dtype object"); }

// The form refuses `o` after a failed lookup or conversion: an exception that
// passes through ends the union's tries as it was raised, any other refuses
// as this form always has.
PythonError refused() {
  PythonError e = PythonError::fetch();
  if (e.passes_through()) return e;
  return not_an_object_array();
}

// Recognises a one-axis object array by what it answers; its elements are read
// later, by `prepare`, so that a failure to read them is that call's error
// rather than a reason to try the next form. Every answer is Python code that
// may raise or answer something of another type.
PyResult<ConstraintsIn> from_array(PyObject* o) {
  // Without NumPy imported by some code, no array can exist.
  Ref np = Ref::borrow(PyDict_GetItemString(PyImport_GetModuleDict(), "numpy"));
  // `PyDict_GetItemString` gives a borrowed reference and sets no exception when `numpy` is absent
  // from the module dict.
  if (!np) return not_an_object_array();
  Ref nd = Ref::steal(PyObject_GetAttrString(np.get(), "ndarray"));
  if (!nd) return refused();
  int is = PyObject_IsInstance(o, nd.get());
  if (is < 0) return refused();
  // Example: a list is not an `ndarray`, so it is refused here before any attribute is read.
  if (is == 0) return not_an_object_array();
  Ref ndim = Ref::steal(PyObject_GetAttrString(o, "ndim"));
  // A failure to read `ndim`, `dtype` or `kind` is returned as fetched, without going through
  // `refused`.
  if (!ndim) return PythonError::fetch();
  Ref dtype = Ref::steal(PyObject_GetAttrString(o, "dtype"));
  if (!dtype) return PythonError::fetch();
  Ref kind = Ref::steal(PyObject_GetAttrString(dtype.get(), "kind"));
  if (!kind) return PythonError::fetch();
  // A non-integer `ndim` fails `PyLong_AsLong` and goes through `refused`.
  long n = PyLong_AsLong(ndim.get());
  if (n == -1 && PyErr_Occurred()) return refused();
  // Example: a 2-D object array has n == 2 and a 1-D float array has kind "f", so both are
  // refused. A `kind` that is not a str is refused rather than compared.
  if (n != 1 || !PyUnicode_Check(kind.get()) || PyUnicode_CompareWithASCIIString(kind.get(), "O") != 0) {
    return not_an_object_array();
  }
  // The array is kept, with a new reference, for `convert_elements`; `items` stays empty until
  // then.
  return ConstraintsIn{ConstraintsIn::Kind::Array, {}, Ref::borrow(o)};
}

PyResult<ConstraintsIn> from_collection(PyObject* o) {
  OV_PY_TRY(CcContent cc, extract_constraint_collection(o));
  // The whole source is cloned under its read lock first. The items below come from the clone, so
  // no lock of the source is held later, when the target is written.
  ConstraintCollection copy = cc.clone_collection();
  ConstraintsIn in{ConstraintsIn::Kind::Collection, {}};
  in.items.reserve(copy.size());
  // The collection's keys are carried as the items' own names.
  for (const auto& e : copy) in.items.emplace_back(e.key, e.value);
  return in;
}

PyResult<ConstraintsIn> from_sequence(PyObject* o) {
  // Each element is converted as a constraint, so one element that is not a constraint refuses the
  // whole form.
  OV_PY_TRY(std::vector<Shared<Constraint>> cs, FromPy<std::vector<Shared<Constraint>>>::convert(o));
  ConstraintsIn in{ConstraintsIn::Kind::Sequence, {}};
  in.items.reserve(cs.size());
  for (const auto& c : cs) in.items.emplace_back(std::nullopt, copy_of(c));
  return in;
}

PyResult<ConstraintsIn> from_named_sequence(PyObject* o) {
  // A str is iterable, so it is refused outright instead of being read as a sequence of
  // characters.
  if (PyUnicode_Check(o)) return str_as_sequence_error();
  // Item by item, so that a length the object reports is never trusted.
  Ref iter = Ref::steal(PyObject_GetIter(o));
  if (!iter) {
    // Only a `TypeError` from `iter()` means "not iterable" and becomes this form's own error; any
    // other exception is returned as raised.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return PythonError::fetch();
    PyErr_Clear();
    return PythonError::with_static(type_error, "expected a sequence");
  }
  ConstraintsIn in{ConstraintsIn::Kind::NamedSequence, {}};
  // `PyIter_Next` returns null both at the end and on error; the `PyErr_Occurred` check after the
  // loop tells the two apart.
  while (Ref element = Ref::steal(PyIter_Next(iter.get()))) {
    // An element that no `maybe_named` form takes ends this form with that error.
    OV_PY_TRY(auto item, maybe_named(element.get()));
    in.items.push_back(std::move(item));
  }
  if (PyErr_Occurred()) return PythonError::fetch();
  return in;
}

// Collections and named sequences carry names of their own, so a list of names is refused for
// them.
PythonError names_not_allowed() {
  return to_py_err(Error(ErrorKind::Internal,
                         "names sequence is not allowed when constraints are provided as ConstraintCollection or "
                         "as a sequence of (name, constraint)/(constraint, name) \nitems"));
}

}  // namespace

PyResult<ConstraintsIn> extract_constraints_in(PyObject* o) {
  // The forms are tried in this order. A list of constraints is taken by the sequence form, and a
  // list that holds pairs falls through to the named form. Example: [c1, c2] is a Sequence, while
  // [("a", c1), c2] is a NamedSequence.
  static constexpr std::array<const char*, 4> kNames{"CA", "CC", "CV", "NCV"};
  return extract_union<ConstraintsIn>(o, "ConstraintsIn", kNames, from_array, from_collection, from_sequence,
                                      from_named_sequence);
}

PyResult<NameIn> FromPy<NameIn>::convert(PyObject* o) {
  static constexpr std::array<const char*, 2> kNames{"S", "SV"};
  // A str is a prefix and a list of str is one name per constraint; the str form is tried first.
  return extract_union<NameIn>(
      o, "NameIn", kNames,
      [](PyObject* x) -> PyResult<NameIn> {
        OV_PY_TRY(std::string s, FromPy<std::string>::convert(x));
        return NameIn(std::move(s));
      },
      [](PyObject* x) -> PyResult<NameIn> {
        OV_PY_TRY(std::vector<std::string> v, FromPy<std::vector<std::string>>::convert(x));
        return NameIn(std::move(v));
      });
}

namespace {

PyStatus convert_elements(ConstraintsIn& in) {
  // Only the array form has elements to read. `in.elements` is emptied below, so a second call
  // returns here as well.
  if (in.kind != ConstraintsIn::Kind::Array || !in.elements) return None{};
  Ref array = std::move(in.elements);
  // An exception of `tolist()` is the call's, as it was raised.
  Ref list = Ref::steal(PyObject_CallMethod(array.get(), "tolist", nullptr));
  if (!list) return PythonError::fetch();
  // Anything but a list from `tolist()` goes to `fail` with this message.
  if (!PyList_Check(list.get())) fail("no read-only view of the constraint array");
  in.items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list.get())));
  // Converting an element runs Python code, which may change the list (an
  // ndarray subclass's `tolist()` can hand out a list it keeps): each element
  // is held while it converts, and the size is read again for the next.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    Ref element = Ref::borrow(PyList_GET_ITEM(list.get(), i));
    auto c = extract_constraint(element.get());
    if (!c.ok()) {
      PythonError e = std::move(c).error();
      if (e.passes_through()) return e;
      std::string text = error_chain_text(e.value());
      // A refusal that does not pass through becomes a Dtype error whose text is the whole chain
      // of the original error, and the original is kept as its cause.
      return to_py_err(Error::with_cause(Error(ErrorKind::Dtype, text), to_foreign(std::move(e))));
    }
    // Array elements carry no names.
    in.items.emplace_back(std::nullopt, copy_of(c.value()));
  }
  return None{};
}

}  // namespace

PyStatus prepare(ConstraintsIn& in, const CcContent& target) {
  // All Python-side reading happens here, before the callers take the target's write lock.
  OV_PY_CHECK(convert_elements(in));
  // Each constraint is adopted by the target in turn. Callers insert only after `prepare`
  // succeeds, so a failure here stops the call before any insertion.
  for (auto& item : in.items) OV_PY_CHECK(raise_error(target.adopt(item.second)));
  return None{};
}

PyStatus check_names(const ConstraintsIn& in, const std::optional<NameIn>& names) {
  // Without names, or with a single prefix, there is nothing to check, because a prefix suits
  // every kind of input.
  if (!names) return None{};
  const auto* list = std::get_if<std::vector<std::string>>(&*names);
  if (list == nullptr) return None{};
  if (in.kind == ConstraintsIn::Kind::Collection || in.kind == ConstraintsIn::Kind::NamedSequence) {
    return names_not_allowed();
  }
  // Example: two names for three constraints fail with "(got 2, expected 3)".
  if (list->size() != in.items.size()) {
    return to_py_err(Error(ErrorKind::Internal, "names and constraints must have the same length (got " +
                                                    std::to_string(list->size()) + ", expected " +
                                                    std::to_string(in.items.size()) + ")"));
  }
  return None{};
}

PyResult<std::vector<std::string>> add_to_collection(ConstraintCollection& target, ConstraintsIn in,
                                                     const std::optional<NameIn>& names) {
  OV_PY_CHECK(check_names(in, names));
  // At most one of `prefix` and `list` is set, depending on which `NameIn` form was given.
  const std::string* prefix = names ? std::get_if<std::string>(&*names) : nullptr;
  const auto* list = names ? std::get_if<std::vector<std::string>>(&*names) : nullptr;
  std::vector<std::string> keys;
  keys.reserve(in.items.size());
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    // `own` is the item's own name. It is set for every collection item, and for named-sequence
    // items that came with a name.
    auto& [own, c] = in.items[i];
    std::optional<std::string> given;
    switch (in.kind) {
      case ConstraintsIn::Kind::Collection:
        // A collection key gets the prefix with no separator: prefix "p" and key "c1" give "pc1".
        given = prefix ? *prefix + *own : *own;
        break;
      case ConstraintsIn::Kind::NamedSequence:
        // Example: prefix "p" gives "p_a" for an item named "a" and "p_3" for an unnamed item at
        // index 3. Without a prefix the item keeps its own name, or none.
        if (prefix) given = *prefix + "_" + (own ? *own : std::to_string(i));
        else given = own;
        break;
      default:
        // For arrays and plain sequences, prefix "p" gives "p_0", "p_1" and so on, and a names
        // list gives its i-th entry (lengths were checked above). Otherwise no name is given.
        if (prefix) given = *prefix + "_" + std::to_string(i);
        else if (list) given = (*list)[i];
        break;
    }
    // With no name given, `add_constraint` supplies the key. A failure here returns its error with
    // the earlier items already added.
    OV_PY_TRY(std::string key, raise_error(target.add_constraint(std::move(c), std::move(given))));
    keys.push_back(std::move(key));
  }
  return keys;
}

namespace {

PyResult<Ref> cc_new(PyTypeObject* cls) {
  // A fresh content: an empty collection in a holder of its own.
  return new_object_of_type<PyConstraintCollection>(cls, CcContent::fresh(ConstraintCollection()));
}

PyResult<std::string> cc_add_constraint(const SelfMut<PyConstraintCollection>& self, Shared<Constraint> constr,
                                        std::optional<std::string> name) {
  // The copy and the adopt run before the write lock is taken; only the insertion happens under
  // it.
  Constraint copy = copy_of(constr);
  OV_PY_CHECK(raise_error(self->adopt(copy)));
  // Returns the key: the given name, or the one `add_constraint` generated.
  return raise_error(self->write([&](ConstraintCollection& c) { return c.add_constraint(std::move(copy), std::move(name)); }));
}

PyResult<std::vector<std::string>> cc_add_constraints(const SelfMut<PyConstraintCollection>& self, ConstraintsIn in,
                                                      std::optional<NameIn> name) {
  // `prepare` reads and adopts everything first. The write lock covers only `add_to_collection`,
  // whose naming and insertion errors are raised from inside it.
  OV_PY_CHECK(prepare(in, self.value()));
  return self->write([&](ConstraintCollection& c) { return add_to_collection(c, std::move(in), name); });
}

// `+=`: one constraint, a (constraint, name) pair, or a batch without names.
PyResult<Ref> cc_inplace_add(PyObject* self, PyObject* other) {
  // The forms are tried in order: a constraint, then a (constraint, name) tuple, then any batch
  // form of `extract_constraints_in`.
  auto receiver = operand<PyConstraintCollection, true>(self);
  if (!receiver) return not_implemented();
  std::optional<std::pair<Constraint, std::optional<std::string>>> one;
  std::optional<ConstraintsIn> batch;
  // An operand no form takes is NotImplemented, unless an exception that
  // passes through ended the tries: that one is the answer.
  if (auto c = extract_constraint(other); c.ok()) {
    // A bare constraint has no name, so its key is generated.
    one.emplace(copy_of(c.value()), std::nullopt);
  } else if (c.error().passes_through()) {
    return std::move(c).error();
  } else if (auto t = FromPy<std::tuple<Shared<Constraint>, std::string>>::convert(other); t.ok()) {
    one.emplace(copy_of(std::get<0>(t.value())), std::move(std::get<1>(t.value())));
  } else if (t.error().passes_through()) {
    return std::move(t).error();
  } else {
    auto in = extract_constraints_in(other);
    if (!in.ok()) return not_implemented(std::move(in).error());
    batch.emplace(std::move(in).value());
  }
  if (one) {
    // Adopted before the write lock is taken, as in `add_constraint`.
    OV_PY_CHECK(raise_error((*receiver)->adopt(one->first)));
    OV_PY_TRY(std::string key, raise_error((*receiver)->write([&](ConstraintCollection& cc) {
      return cc.add_constraint(std::move(one->first), std::move(one->second));
    })));
  } else {
    // A batch goes through `prepare` and `add_to_collection`, as `add_constraints` does without
    // names.
    OV_PY_CHECK(prepare(*batch, receiver->value()));
    OV_PY_TRY(auto keys, (*receiver)->write([&](ConstraintCollection& cc) {
      return add_to_collection(cc, std::move(*batch), std::nullopt);
    }));
  }
  // An in-place operator answers with the receiver itself, as a new reference.
  return Ref::borrow(self);
}

PyStatus cc_remove(const SelfMut<PyConstraintCollection>& self, std::string key) {
  // A remove error, such as an unknown key, is raised through `raise_error`.
  return raise_error(self->write([&](ConstraintCollection& c) { return c.remove(key); }));
}

PyResult<Shared<Constraint>> get_copy(const CcContent& content, const std::string& key) {
  // The constraint is cloned under the read lock into a new holder, so the returned `PyConstraint`
  // is detached from the collection. A missing key fails inside `get`.
  auto r = content.read([&](const ConstraintCollection& c) -> Result<Shared<Constraint>> {
    OV_TRY(const Constraint* found, c.get(key));
    return Shared<Constraint>::make(found->clone());
  });
  return raise_error(std::move(r));
}

PyResult<NewObject<PyConstraint>> cc_get(const SelfRef<PyConstraintCollection>& self, std::string key) {
  OV_PY_TRY(Shared<Constraint> c, get_copy(self.value(), key));
  return NewObject<PyConstraint>{std::move(c)};
}

PyResult<Ref> cc_subscript(PyObject* self, PyObject* key) {
  OV_PY_TRY(SelfRef<PyConstraintCollection> cc, extract_ref<PyConstraintCollection>(self));
  auto k = FromPy<std::string>::convert(key);
  // A key that is not a str is reported as an error of the argument `key`.
  if (!k.ok()) return argument_error("key", std::move(k).error());
  OV_PY_TRY(Shared<Constraint> c, get_copy(cc.value(), k.value()));
  return new_object<PyConstraint>(std::move(c));
}

PyResult<int> cc_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
  // A null value means `del collection[key]`, which is refused; removal goes through `remove`.
  if (value == nullptr) return PythonError::with_static(not_implemented_error, "can't delete item");
  OV_PY_TRY(SelfMut<PyConstraintCollection> cc, extract_mut<PyConstraintCollection>(self));
  auto k = FromPy<std::string>::convert(key);
  if (!k.ok()) return argument_error("key", std::move(k).error());
  auto c = extract_constraint(value);
  if (!c.ok()) return argument_error("constr", std::move(c).error());
  // The copy and the adopt happen outside the write lock. The class doc says `set_constraint`
  // replaces only an existing key.
  Constraint copy = copy_of(c.value());
  OV_PY_CHECK(raise_error(cc->adopt(copy)));
  OV_PY_CHECK(raise_error(
      cc->write([&](ConstraintCollection& col) { return col.set_constraint(k.value(), std::move(copy)); })));
  return 0;
}

std::size_t cc_len(const SelfRef<PyConstraintCollection>& self) {
  // The size is read under the read lock.
  return self->read([](const ConstraintCollection& c) { return c.size(); });
}

std::vector<NewObject<PyComparator>> cc_ctypes(const SelfRef<PyConstraintCollection>& self) {
  // The comparators are gathered under the read lock and turned into enum objects after it is
  // released.
  std::vector<Comparator> cs = self->read([](const ConstraintCollection& c) { return c.unique_comparators(); });
  std::vector<NewObject<PyComparator>> out;
  for (Comparator c : cs) out.push_back(NewObject<PyComparator>{static_cast<std::uint8_t>(c)});
  return out;
}

bool cc_equal_contents(const SelfRef<PyConstraintCollection>& self, CcContent other) {
  // `read_with` locks `self` first and takes one lock when both name the same holder, so comparing
  // a collection with itself does not lock it twice.
  return self->read_with(other, [](const ConstraintCollection& a, const ConstraintCollection& b) {
    return ConstraintCollection::equal_contents(a, b);
  });
}

PyResult<Ref> cc_eq(PyObject* self, PyObject* other) {
  auto receiver = operand<PyConstraintCollection, false>(self);
  if (!receiver) return not_implemented();
  auto o = extract_constraint_collection(other);
  if (!o.ok()) return not_implemented(std::move(o).error());
  // The same locking as `equal_contents`, but through `eq`.
  bool equal = (*receiver)->read_with(o.value(), [](const ConstraintCollection& a, const ConstraintCollection& b) {
    return ConstraintCollection::eq(a, b);
  });
  return Ref::borrow(equal ? Py_True : Py_False);
}

PyResult<Ref> cc_items(const SelfRef<PyConstraintCollection>& self) {
  // The snapshot clones every constraint under one read lock, so later changes to the collection
  // do not reach an iterator already made. `iter()` uses this too.
  PyConstraintCollectionIterator::Value snapshot;
  self->read([&](const ConstraintCollection& c) {
    snapshot.items.reserve(c.size());
    for (const auto& e : c) snapshot.items.emplace_back(e.key, Shared<Constraint>::make(e.value.clone()));
  });
  return new_object<PyConstraintCollectionIterator>(std::move(snapshot));
}

PyResult<std::string> cc_str(const SelfRef<PyConstraintCollection>& self) {
  std::string out;
  OV_PY_CHECK(raise_error(self->read([&](const ConstraintCollection& c) {
    return constr_coll::fmt_constraint_collection(c, FormatMode::plain(), out);
  })));
  return out;
}

PyResult<Ref> cc_encode(const SelfRef<PyConstraintCollection>& self, CompressArg compress, LevelArg level) {
  // Serialized under the read lock; `blob_bytes` applies `compress` and `level`.
  return self->read([&](const ConstraintCollection& c) {
    return blob_bytes(serialize::BlobWriter::collection(c), compress, level);
  });
}

PyResult<Ref> cc_serialize(const SelfRef<PyConstraintCollection>& self, CompressArg compress, LevelArg level) {
  return cc_encode(self, std::move(compress), std::move(level));
}

// The `env` of `decode`: an environment to bind to, or its encoded bytes.
struct DecodeEnvData {
  std::variant<SharedEnvironment, BytesArg> value;

  // Tried in this order: an environment object, then bytes.
  static PyResult<DecodeEnvData> from_py(PyObject* o) {
    static constexpr std::array<const char*, 2> kNames{"Env", "Bytes"};
    return extract_union<DecodeEnvData>(
        o, "DecodeEnvData", kNames,
        [](PyObject* x) -> PyResult<DecodeEnvData> {
          OV_PY_TRY(SharedEnvironment e, extract_environment(x));
          return DecodeEnvData{std::move(e)};
        },
        [](PyObject* x) -> PyResult<DecodeEnvData> {
          OV_PY_TRY(BytesArg b, FromPy<BytesArg>::convert(x));
          return DecodeEnvData{b};
        });
  }
};

PyResult<NewObject<PyConstraintCollection>> cc_decode(PyTypeObject*, BytesArg data, DecodeEnvData env) {
  // The environment is read before `data`, so its failure is the one raised.
  std::optional<SharedEnvironment> decoded;
  if (auto* b = std::get_if<BytesArg>(&env.value)) {
    // Environment bytes are decoded into a new environment, which the collection then binds to.
    OV_PY_TRY(VersionedPayload p, read_blob(b->data));
    OV_PY_TRY(Environment e, raise_error(versionize::decode_environment(p)));
    decoded.emplace(std::move(e));
  }
  // `decoded` lives to the end of the function, so `target` stays valid through the decode below.
  const SharedEnvironment& target = decoded ? *decoded : std::get<SharedEnvironment>(env.value);
  OV_PY_TRY(VersionedPayload payload, read_blob(data.data));
  OV_PY_TRY(ConstraintCollection c, raise_error(versionize::decode_constraint_collection(payload, target)));
  return NewObject<PyConstraintCollection>{CcContent::fresh(std::move(c))};
}

PyResult<NewObject<PyConstraintCollection>> cc_deserialize(PyTypeObject* cls, BytesArg data, DecodeEnvData env) {
  return cc_decode(cls, data, std::move(env));
}

PyResult<Ref> cc_to_capsule(const SelfRef<PyConstraintCollection>& self) {
  // The holder is either a collection of its own or a model's. Each kind gets its own tag, so
  // `_from_capsule` restores the same kind.
  if (const auto* c = std::get_if<CcContent::CcHolder>(&self->holder())) return make_capsule(*c, kCcCapsule);
  return make_capsule(std::get<CcContent::ModelHolder>(self->holder()), kModelCapsule);
}

PyResult<NewObject<PyConstraintCollection>> cc_from_capsule(CapsuleArg capsule) {
  OV_PY_TRY(auto either, (read_capsule_either<CcContent::CcHolder, CcContent::ModelHolder>(capsule.capsule, kCcCapsule,
                                                                                           kModelCapsule)));
  // The index follows the order the tags were passed in: 0 for `kCcCapsule`, 1 for
  // `kModelCapsule`.
  if (either.index() == 0) return NewObject<PyConstraintCollection>{CcContent(std::get<0>(std::move(either)))};
  return NewObject<PyConstraintCollection>{CcContent(std::get<1>(std::move(either)))};
}

using MConstraintCollection = Members<PyConstraintCollection>;
// Registered together with `kSlots` through `kFixed`.
const MemberDef kMembers[] = {
    MConstraintCollection::constructor<"PyConstraintCollection()", &cc_new>(),
    MConstraintCollection::method<"add_constraint($self, constr, name)", &cc_add_constraint>(
        "Add a copy of a constraint, under `name` when it is not None.\n\n"
        "Raises\n------\nPyIllegalConstraintNameError\n    If the name is not legal.\n"
        "PyDuplicateConstraintNameError\n    If the collection already has a constraint of that name."),
    MConstraintCollection::method<"add_constraints($self, constraints, name)", &cc_add_constraints>(
        "Add copies of several constraints as `PyModel.add_constraints` does: the same inputs (not a\n"
        "dict) and the same naming by `name`. Returns the names under which they were stored."),
    MConstraintCollection::method<"remove($self, key)", &cc_remove>(
        "Remove the constraint named `key`.\n\n"
        "Raises\n------\nPyNoConstraintForKeyError\n    If there is none."),
    MConstraintCollection::method<"get($self, key)", &cc_get>(
        "A copy of the constraint named `key`.\n\n"
        "Raises\n------\nPyNoConstraintForKeyError\n    If there is none."),
    MConstraintCollection::method<"ctypes($self)", &cc_ctypes>(
        "The comparators of the constraints, in order."),
    MConstraintCollection::method<"equal_contents($self, other)", &cc_equal_contents>(
        "Whether `other` holds equal constraints under the same names, in any order."),
    MConstraintCollection::method<"items($self)", &cc_items>(
        "An iterator over (name, constraint) pairs, in insertion order."),
    MConstraintCollection::method<"encode($self, compress=True, level=3)", &cc_encode>(kEncodeDoc),
    MConstraintCollection::method<"serialize($self, compress=True, level=3)", &cc_serialize>(
        "Alias for `encode()`."),
    MConstraintCollection::class_method<"decode($cls, data, env)", &cc_decode>(kDecodeIntoDoc),
    MConstraintCollection::class_method<"deserialize($cls, data, env)", &cc_deserialize>(
        "Alias for `decode()`."),
    MConstraintCollection::method<"_to_capsule($self)", &cc_to_capsule>(),
    MConstraintCollection::static_method<"_from_capsule(capsule)", &cc_from_capsule>(),
};

// `tp_iter` reuses `cc_items`, so `iter(collection)` and `items()` both walk a snapshot.
const SlotDef kSlots[] = {
    {Py_tp_richcompare, slot_fn<&richcmp_entry<&equality_richcompare<&cc_eq>>>()},
    {Py_tp_str, slot_fn<&unary_entry<&cc_str>>()},
    {Py_tp_iter, slot_fn<&unary_entry<&cc_items>>()},
    {Py_mp_length, slot_fn<&len_entry<&cc_len>>()},
    {Py_mp_subscript, slot_fn<&binary_entry<&cc_subscript>>()},
    {Py_mp_ass_subscript, slot_fn<&setitem_entry<&cc_ass_subscript>>()},
    {Py_nb_inplace_add, slot_fn<&binary_entry<&cc_inplace_add>>()},
};

const MemberBlock kFixed{kMembers, kSlots};

// Iterator: hands out the snapshot's pairs; the constraints are its own copies.
PyResult<Ref> it_iter(const SelfRef<PyConstraintCollectionIterator>& self) { return Ref::borrow(self.object()); }

std::optional<std::pair<std::string, NewObject<PyConstraint>>> it_next(
    const SelfMut<PyConstraintCollectionIterator>& self) {
  auto& v = self.value();
  // `index` counts the pairs already handed out; an empty optional ends the iteration.
  if (v.index >= v.items.size()) return std::nullopt;
  const auto& [key, c] = v.items[v.index++];
  // The yielded `PyConstraint` shares the snapshot's copy, not the collection's constraint.
  return std::pair<std::string, NewObject<PyConstraint>>(key, NewObject<PyConstraint>{c});
}

const SlotDef kIterSlots[] = {
    {Py_tp_iter, slot_fn<&unary_entry<&it_iter>>()},
    {Py_tp_iternext, slot_fn<&iternext_entry<&it_next>>()},
};
// The iterator has no named members, only these two slots.
const MemberBlock kIterFixed{{}, kIterSlots};

}  // namespace

OV_CLASS(PyConstraintCollection, kNotSubclassable,
         "Constraints by name, in insertion order.\n\n"
         "`collection[key]` gives a copy of the constraint under that key, and\n"
         "`collection[key] = constraint` replaces it in place (the key and its position stay); both\n"
         "raise `PyNoConstraintForKeyError` for a key that is not there, so assignment never adds one.\n"
         "`collection += constraint` adds a constraint as `add_constraint` does without a name,\n"
         "`collection += (constraint, name)` under that name, and `collection += constraints` several\n"
         "as `add_constraints` does. `del collection[key]` raises `NotImplementedError`: use `remove`."
         OV_NO_ORDERING_DOC,
         kFixed);
OV_CLASS(PyConstraintCollectionIterator, kNotSubclassable,
         "Iterates over the (name, constraint) pairs of a constraint collection.",
         kIterFixed);

PyResult<CcContent> extract_constraint_collection(PyObject* o) {
  // Returns a copy of the content handle that names the same holder, so later reads lock the
  // source's holder.
  return extract_native<PyConstraintCollection>(o, g_cc_attr, "_cc", "Expected (Py)ConstraintCollection",
                                                [](const CcContent& c) { return c; });
}

}  // namespace ov::py
