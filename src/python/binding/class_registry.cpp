#include "python/binding/class_registry.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "error/internal_failure.h"

namespace ov::py {
namespace {

// Each step over a class's items: its blocks in the order the class lists them.
template <class F>
void for_each_block(const ClassDef& def, F&& f) {
  for (const MemberBlock* b : def.blocks) f(*b);
}

PyObject* sq_item_forward(PyObject* self, Py_ssize_t i) {
  Ref key = Ref::steal(PyLong_FromSsize_t(i));
  if (!key) return nullptr;
  return PyObject_GetItem(self, key.get());
}

int sq_ass_item_forward(PyObject* self, Py_ssize_t i, PyObject* value) {
  Ref key = Ref::steal(PyLong_FromSsize_t(i));
  if (!key) return -1;
  return value == nullptr ? PyObject_DelItem(self, key.get())
                          : PyObject_SetItem(self, key.get(), value);
}

// The constructor's text signature, the class's summary, then what the
// constructor's declaration says of its parameters. Kept empty (no
// docstring) for a class that has neither a summary nor a constructor.
std::string class_doc(const ClassDef& def, const MemberDef* constructor) {
  std::string out;
  if (constructor != nullptr && constructor->doc != nullptr) out += constructor->doc;
  if (def.doc != nullptr) out += def.doc;
  if (constructor != nullptr && constructor->text != nullptr) {
    if (def.doc != nullptr) out += "\n\n";
    out += constructor->text;
  }
  return out;
}

}  // namespace

const char* joined_doc(const char* head, const char* text) {
  if (text == nullptr) return head;
  if (head == nullptr) return text;
  // Method tables point into these texts for the life of the process, so
  // they are never freed; a deque keeps each string in place as it grows and
  // keeps them all reachable for a leak checker.
  static auto* const docs = new std::deque<std::string>;
  docs->emplace_back(head).append(text);
  return docs->back().c_str();
}

PyResult<PyTypeObject*> ClassCell::build_type() {
  // The interpreter keeps pointers into these tables for the life of the
  // class, which is the life of the process: they are never freed. The cell
  // holds every attempt's tables, so a leak checker sees them held.
  tables_ = new Tables{{}, {}, tables_};
  auto* methods = &tables_->methods;
  auto* getsets = &tables_->getsets;
  std::vector<PyType_Slot> slots;
  bool has_new = false, has_subscript = false, has_ass_subscript = false;
  const MemberDef* constructor = nullptr;
  for_each_block(*def_, [&](const MemberBlock& block) {
    for (const MemberDef& m : block.members) {
      switch (m.kind) {
        case MemberKind::Method:
          methods->push_back(PyMethodDef{m.name, m.method, m.flags, joined_doc(m.doc, m.text)});
          break;
        case MemberKind::Getter:
        case MemberKind::Setter: {
          auto it = std::find_if(getsets->begin(), getsets->end(), [&](const PyGetSetDef& g) {
            return std::strcmp(g.name, m.name) == 0;
          });
          if (it == getsets->end()) {
            getsets->push_back(PyGetSetDef{m.name, nullptr, nullptr, nullptr, nullptr});
            it = getsets->end() - 1;
          }
          if (m.kind == MemberKind::Getter) {
            it->get = m.get;
            it->doc = m.text;
          } else {
            it->set = m.set;
          }
          break;
        }
        case MemberKind::Constructor:
          // A class has one constructor, and its text signature leads the class's doc.
          if (has_new) fail(std::string("two constructors for ") + def_->name);
          slots.push_back(PyType_Slot{Py_tp_new, reinterpret_cast<void*>(m.construct)});
          constructor = &m;
          has_new = true;
          break;
        case MemberKind::ClassAttr:
          break;
      }
    }
    for (const SlotDef& s : block.slots) {
      slots.push_back(PyType_Slot{s.slot, s.function});
      has_new |= s.slot == Py_tp_new;
      has_subscript |= s.slot == Py_mp_subscript;
      has_ass_subscript |= s.slot == Py_mp_ass_subscript;
    }
  });
  methods->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  getsets->push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
  if (has_subscript) slots.push_back({Py_sq_item, reinterpret_cast<void*>(&sq_item_forward)});
  if (has_ass_subscript) {
    slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&sq_ass_item_forward)});
  }
  slots.push_back({Py_tp_methods, methods->data()});
  slots.push_back({Py_tp_getset, getsets->data()});
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(def_->dealloc)});
  if (def_->traverse != nullptr) {
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(def_->traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(def_->clear)});
  }
  // The interpreter copies the class's docstring.
  const std::string doc = class_doc(*def_, constructor);
  if (!doc.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (def_->subclassable) flags |= Py_TPFLAGS_BASETYPE;
  if (!has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  if (def_->traverse != nullptr) flags |= Py_TPFLAGS_HAVE_GC;
  PyType_Spec spec{def_->type_name, def_->basic_size, 0, flags, slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) return PythonError::fetch();
  return reinterpret_cast<PyTypeObject*>(type);
}

PyStatus ClassCell::set_class_attributes(PyTypeObject* type) {
  std::vector<std::pair<const char*, Ref>> kept;
  PyResult<None> status = None{};
  for_each_block(*def_, [&](const MemberBlock& block) {
    if (!status.ok()) return;
    for (const MemberDef& m : block.members) {
      if (m.kind != MemberKind::ClassAttr) continue;
      PyResult<Ref> v = m.value();
      if (!v.ok()) {
        status = runtime_error_caused_by(std::string("An error occurred while initializing `") +
                                             def_->name + "." + m.name + "`",
                                         std::move(v).error());
        return;
      }
      kept.emplace_back(m.name, std::move(v).value());
    }
  });
  if (!status.ok()) return status;
  // Only the first thread to get here stores the attributes.
  if (ready_.load(std::memory_order_acquire) != nullptr) return None{};
  for (auto& [name, value] : kept) {
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value.get()) < 0) {
      return runtime_error_caused_by(
          std::string("An error occurred while initializing `") + def_->name + ".__dict__`",
          PythonError::fetch());
    }
  }
  PyType_Modified(type);
  return None{};
}

PyResult<PyTypeObject*> ClassCell::create() {
  auto wrap = [&](PythonError e) {
    return runtime_error_caused_by(std::string("An error occurred while initializing class ") +
                                       def_->name,
                                   std::move(e));
  };
  PyTypeObject* type = created_.load(std::memory_order_acquire);
  if (type == nullptr) {
    PyResult<PyTypeObject*> built = build_type();
    if (!built.ok()) return wrap(std::move(built).error());
    PyTypeObject* expected = nullptr;
    if (created_.compare_exchange_strong(expected, built.value(), std::memory_order_acq_rel)) {
      type = built.value();
    } else {
      Py_DECREF(reinterpret_cast<PyObject*>(built.value()));
      type = expected;
    }
  }
  const std::thread::id me = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(initialising_mutex_);
    if (std::find(initialising_.begin(), initialising_.end(), me) != initialising_.end()) {
      // Re-entered while computing this class's own attributes (an
      // enumeration value is an instance of its class).
      return type;
    }
    initialising_.push_back(me);
  }
  PyStatus status = set_class_attributes(type);
  {
    std::lock_guard<std::mutex> lock(initialising_mutex_);
    if (status.ok()) {
      initialising_.clear();
      ready_.store(type, std::memory_order_release);
    } else {
      initialising_.erase(std::find(initialising_.begin(), initialising_.end(), me));
    }
  }
  if (!status.ok()) return wrap(std::move(status).error());
  return type;
}

PyTypeObject* ClassCell::create_or_fail() {
  PyResult<PyTypeObject*> r = create();
  if (r.ok()) return r.value();
  std::move(r).error().restore();
  PyErr_WriteUnraisable(nullptr);
  fail(std::string("failed to create type object for `") + def_->name + "`");
}

PythonError runtime_error_caused_by(std::string text, PythonError cause) {
  PythonError e = PythonError::with_text(runtime_error, std::move(text));
  PyObject* value = e.value();
  PyException_SetCause(value, cause.take_value().release());
  return e;
}

}  // namespace ov::py
