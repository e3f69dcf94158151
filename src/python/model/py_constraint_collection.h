// `PyConstraintCollection` and what it holds: a handle to a standalone
// collection's holder, or to a model's holder whose current constraints are
// meant (the live view a model's `constraints` gives). Every operation takes
// the designated holder's lock for its one step and copies in and out:
// nothing inside a collection is ever shared with Python objects. Two
// contents may name one holder; an insertion whose source is the holder it
// writes copies the source before the write lock.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/constraint_collection.h"
#include "core/model/model.h"
#include "core/util/shared.h"
#include "python/binding/args.h"

namespace ov::py {

class CcContent {
 public:
  using CcHolder = Shared<ConstraintCollection>;
  using ModelHolder = Shared<Model>;

  explicit CcContent(CcHolder h) : holder_(std::move(h)) {}
  explicit CcContent(ModelHolder m) : holder_(std::move(m)) {}
  static CcContent fresh(ConstraintCollection c) { return CcContent(CcHolder::make(std::move(c))); }

  bool is_model() const { return holder_.index() == 1; }
  const std::variant<CcHolder, ModelHolder>& holder() const { return holder_; }

  template <class F>
  decltype(auto) read(F&& f) const {
    if (const CcHolder* c = std::get_if<CcHolder>(&holder_)) {
      auto guard = c->read();
      return f(*guard);
    }
    auto guard = std::get<ModelHolder>(holder_).read();
    return f(guard->constraints());
  }
  template <class F>
  decltype(auto) write(F&& f) const {
    if (const CcHolder* c = std::get_if<CcHolder>(&holder_)) {
      auto guard = c->write();
      return f(*guard);
    }
    auto guard = std::get<ModelHolder>(holder_).write();
    return f(guard->constraints());
  }
  // f(mine, theirs) under both read locks, this one first; one lock when
  // both name the same holder.
  template <class F>
  decltype(auto) read_with(const CcContent& other, F&& f) const {
    if (same_holder(other)) {
      return read([&](const ConstraintCollection& c) { return f(c, c); });
    }
    return read([&](const ConstraintCollection& mine) {
      return other.read([&](const ConstraintCollection& theirs) { return f(mine, theirs); });
    });
  }
  ConstraintCollection clone_collection() const {
    return read([](const ConstraintCollection& c) { return c.clone(); });
  }
  // The check before `c` enters this content: a model's view lets in only
  // what the model adopts (which then refers to the model's environment); a
  // standalone collection takes constraints of any environment.
  Status adopt(Constraint& c) const {
    if (const ModelHolder* m = std::get_if<ModelHolder>(&holder_)) return m->read()->adopt_constraint(c);
    return ok_status();
  }
  bool same_holder(const CcContent& other) const {
    if (holder_.index() != other.holder_.index()) return false;
    if (const CcHolder* c = std::get_if<CcHolder>(&holder_)) return c->same(std::get<CcHolder>(other.holder_));
    return std::get<ModelHolder>(holder_).same(std::get<ModelHolder>(other.holder_));
  }

 private:
  std::variant<CcHolder, ModelHolder> holder_;
};

struct PyConstraintCollection {
  using Value = CcContent;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A snapshot of a collection's entries (keys and copied constraints) and the
// position of the next pair to hand out.
struct PyConstraintCollectionIterator {
  struct Value {
    std::vector<std::pair<std::string, Shared<Constraint>>> items;
    std::size_t index = 0;
  };
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
};

// A collection argument: a `PyConstraintCollection` or an object whose `_cc`
// is one; the content is shared, not copied.
PyResult<CcContent> extract_constraint_collection(PyObject* o);

template <>
struct FromPy<CcContent> {
  static PyResult<CcContent> convert(PyObject* o) { return extract_constraint_collection(o); }
};

// The batch input of `add_constraints`, already copied out of its sources
// (so no source lock is needed, or held, while the target is written): the
// constraints with their optional own names as the input gave them.
struct ConstraintsIn {
  enum class Kind { Array, Collection, Sequence, NamedSequence };
  Kind kind;
  // Collection: the key as name. NamedSequence: the item's name if any.
  std::vector<std::pair<std::optional<std::string>, Constraint>> items;
  // Array: the array as given; `prepare` reads and converts its elements.
  Ref elements;
};

// Reads, converts and copies the elements of an array input (a no-op for the
// other kinds); the caller runs it before taking any lock of the target, since
// reading and converting run Python code. Then every constraint of the batch
// passes `target`'s check, before the first of them is inserted.
PyStatus prepare(ConstraintsIn& in, const CcContent& target);

PyResult<ConstraintsIn> extract_constraints_in(PyObject* o);

template <>
struct FromPy<ConstraintsIn> {
  static PyResult<ConstraintsIn> convert(PyObject* o) { return extract_constraints_in(o); }
};

// A prefix or one name per constraint.
using NameIn = std::variant<std::string, std::vector<std::string>>;

template <>
struct FromPy<NameIn> {
  static PyResult<NameIn> convert(PyObject* o);
};

// Inserts `in` into `target` under the naming rules of the input kind; stops
// at the first failing insertion, keeping those before it.
PyResult<std::vector<std::string>> add_to_collection(ConstraintCollection& target, ConstraintsIn in,
                                                     const std::optional<NameIn>& names);
// The naming checks that come before any insertion.
PyStatus check_names(const ConstraintsIn& in, const std::optional<NameIn>& names);

}  // namespace ov::py
