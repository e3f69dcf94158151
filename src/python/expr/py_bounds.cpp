// `PyBounds` and `PyUnbounded`.
//
// The getters hand out the class object `PyUnbounded` itself for an open
// side, never an instance; an instance exists only through `_from_capsule`
// and is accepted as an open side wherever the class is.
#include "python/expr/py_bounds.h"

#include <string>

#include "io/var/bounds_text.h"
#include "python/binding/capsule.h"
#include "python/binding/exceptions.h"
#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/expr/comparison.h"

namespace ov::py {
namespace {

// Handed to extract_native together with the attribute name "_b"; it starts null.
PyObject* g_b_attr = nullptr;

constexpr const char* kCapsuleName = "builtins.capsule.PyBounds";
// Not a capsule name but the plain string PyUnbounded._to_capsule returns; _from_capsule accepts
// nothing else.
constexpr std::string_view kUnboundedCapsule = "builtins.capsule.unbounded";

// Turns a core bound into a side: an open bound gives the Unbounded marker, any other its number,
// so this never yields an unset side.
BoundArg side_of(const Bound& b) {
  if (b.is_unbounded()) return BoundUnbounded{};
  return b.number();
}

// The inverse of side_of; any other alternative (an unset side) gives nullopt, so a request keeps
// that side unset.
std::optional<Bound> bound_of(const BoundArg& a) {
  if (const double* v = std::get_if<double>(&a)) return Bound::value(*v);
  if (std::holds_alternative<BoundUnbounded>(a)) return Bound::unbounded();
  return std::nullopt;
}

// Only called for Complete contents, which complete() fills through side_of and so never leave a
// side unset.
Bounds complete_bounds(const BoundsContent& c) {
  BoundsRequest r = c.request();
  // A complete content has both sides set.
  if (!r.lower || !r.upper) fail_missing_value();
  return Bounds{*r.lower, *r.upper};
}

std::string bounds_text(const BoundsContent& c, bool repr) {
  std::string out;
  // A Complete content prints as concrete bounds whether str or repr is asked; only a Lazy one,
  // whose sides may be unset, has two formats.
  if (c.variant == BoundsContent::Variant::Complete) {
    bounds::fmt_bounds(complete_bounds(c), out);
  } else if (repr) {
    bounds::fmt_lazy_bounds_repr(c.request(), out);
  } else {
    bounds::fmt_lazy_bounds_str(c.request(), out);
  }
  return out;
}

// Unset, Unbounded, or numbers equal as doubles (NaN equals nothing).
bool sides_equal(const BoundArg& a, const BoundArg& b) {
  // Sides of different kinds differ: 0.0 against Unbounded or against an unset side is false.
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a)) return *x == std::get<double>(b);
  return true;
}

PyResult<Ref> side_to_py(const BoundArg& a) {
  if (const double* v = std::get_if<double>(&a)) return to_py(*v);
  if (std::holds_alternative<BoundUnbounded>(a)) {
    // Fetching the class object can fail; that error is returned instead of a side.
    OV_PY_TRY(PyTypeObject * cls, PyUnbounded::cell().class_object());
    return Ref::borrow(reinterpret_cast<PyObject*>(cls));
  }
  return Ref::borrow(Py_None);
}

// ---- PyBounds ----

PyResult<Ref> bounds_new(PyTypeObject* cls, BoundArg lower, BoundArg upper) {
  // The constructor always makes a Lazy content, so a side left out or given None stays unset here
  // and is filled only when a variable is created.
  return new_object_of_type<PyBounds>(
      cls, Shared<BoundsContent>::make(BoundsContent{BoundsContent::Variant::Lazy, lower, upper}));
}

PyResult<Ref> bounds_lower(const SelfRef<PyBounds>& self) {
  // The side is copied out in its own statement, so the read guard ends before side_to_py builds a
  // Python object.
  BoundArg side = self->read()->lower;
  return side_to_py(side);
}

PyResult<Ref> bounds_upper(const SelfRef<PyBounds>& self) {
  BoundArg side = self->read()->upper;
  return side_to_py(side);
}

// Presets are Complete with a numeric lower side; only the upper side may be open.
NewObject<PyBounds> preset(double lower, Bound upper) {
  return NewObject<PyBounds>{
      Shared<BoundsContent>::make(BoundsContent::complete(Bounds{Bound::value(lower), upper}))};
}
NewObject<PyBounds> bounds_binary() { return preset(0.0, Bound::value(1.0)); }
NewObject<PyBounds> bounds_spin() { return preset(-1.0, Bound::value(1.0)); }
NewObject<PyBounds> bounds_integer() { return preset(0.0, Bound::unbounded()); }
// The same range as integer(): [0, Unbounded).
NewObject<PyBounds> bounds_real() { return preset(0.0, Bound::unbounded()); }

// The read guard lives until bounds_text returns, so formatting sees one consistent content.
std::string bounds_str(const SelfRef<PyBounds>& self) { return bounds_text(*self->read(), false); }
std::string bounds_repr(const SelfRef<PyBounds>& self) { return bounds_text(*self->read(), true); }

PyResult<Ref> bounds_eq(PyObject* self, PyObject* other) {
  // Only a PyBounds receiver compares; other may be a PyBounds or an object whose `_b` is one, and
  // any failure answers NotImplemented so Python tries the reflected side.
  auto receiver = operand<PyBounds, false>(self);
  if (!receiver) return not_implemented();
  auto o = extract_bounds(other);
  if (!o.ok()) return not_implemented(std::move(o).error());
  // One holder at a time: copy the receiver's sides, then the other's.
  BoundsContent a = *receiver->value().read();
  BoundsContent b = *o.value().read();
  // The Complete/Lazy variant is not compared: PyBounds(0.0, PyUnbounded) == PyBounds.integer() is
  // True, since both sides match.
  bool equal = sides_equal(a.lower, b.lower) && sides_equal(a.upper, b.upper);
  return Ref::borrow(equal ? Py_True : Py_False);
}

PyResult<Ref> bounds_to_capsule(const SelfRef<PyBounds>& self) {
  // The capsule carries the shared handle itself; _from_capsule reads it back under the same name,
  // so both objects then share one holder.
  return make_capsule(self.value(), kCapsuleName);
}

PyResult<NewObject<PyBounds>> bounds_from_capsule(CapsuleArg capsule) {
  // read_capsule checks the capsule's name; a capsule made under another name is refused with an
  // error rather than read.
  OV_PY_TRY(Shared<BoundsContent> b, read_capsule<Shared<BoundsContent>>(capsule.capsule, kCapsuleName));
  return NewObject<PyBounds>{std::move(b)};
}

constexpr const char* kBoundsNewDoc =
    "Parameters\n----------\nlower, upper : float, None or PyUnbounded, optional\n"
    "    A number, `PyUnbounded` for an open side, or None to leave the side unset: a variable\n"
    "    created with it takes its type's default for that side. Leaving a side out (the `...`\n"
    "    default of the signature) is the same as None; the Ellipsis object itself is refused.\n\n"
    "Raises\n------\nPyOrvoModelError\n    If a side is none of these.";

using B = Members<PyBounds>;
const MemberDef kBoundsMembers[] = {
    B::constructor<"PyBounds(lower=..., upper=...)", &bounds_new>(kBoundsNewDoc),
    B::getter<"lower", &bounds_lower>("The lower bound: a float, `PyUnbounded`, or None when unset."),
    B::getter<"upper", &bounds_upper>("The upper bound: a float, `PyUnbounded`, or None when unset."),
    B::static_method<"binary()", &bounds_binary>("The bounds of a binary variable, [0, 1]."),
    B::static_method<"spin()", &bounds_spin>("The bounds of a spin variable, [-1, 1]."),
    B::static_method<"integer()", &bounds_integer>(
        "The default bounds of an integer variable, [0, Unbounded)."),
    B::static_method<"real()", &bounds_real>("The default bounds of a real variable, [0, Unbounded)."),
    B::method<"_to_capsule($self)", &bounds_to_capsule>(),
    B::static_method<"_from_capsule(capsule)", &bounds_from_capsule>(),
};
// Equality only: == by bounds_eq, != as its negation, and the orderings answer NotImplemented.
const SlotDef kBoundsSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&bounds_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&bounds_repr>>()},
    {Py_tp_richcompare, slot_fn<&richcmp_entry<&equality_richcompare<&bounds_eq>>>()},
};
const MemberBlock kBoundsBlock{kBoundsMembers, kBoundsSlots};

// ---- PyUnbounded ----

PyResult<Ref> unbounded_new(PyTypeObject*) { return fixed::unbounded_instantiated(); }

// Serves both str and repr, so the instance prints as "Unbounded" either way.
std::string_view unbounded_text(const SelfRef<PyUnbounded>&) { return "Unbounded"; }
std::string_view unbounded_to_capsule(const SelfRef<PyUnbounded>&) { return kUnboundedCapsule; }

PyResult<NewObject<PyUnbounded>> unbounded_from_capsule(std::string text) {
  // Any other string is an Internal error naming the text it got.
  if (text != kUnboundedCapsule) {
    return to_py_err(Error(ErrorKind::Internal, "unknown unbounded capsule: " + text));
  }
  // A PyUnbounded carries no value; each instance made here is a new object.
  return NewObject<PyUnbounded>{NoValue{}};
}

using U = Members<PyUnbounded>;
const MemberDef kUnboundedMembers[] = {
    U::constructor<"PyUnbounded()", &unbounded_new>(),
    U::method<"_to_capsule($self)", &unbounded_to_capsule>(),
    U::static_method<"_from_capsule(capsule)", &unbounded_from_capsule>(),
};
const SlotDef kUnboundedSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&unbounded_text>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&unbounded_text>>()},
};
const MemberBlock kUnboundedBlock{kUnboundedMembers, kUnboundedSlots};

}  // namespace

OV_CLASS(PyBounds, kNotSubclassable,
         "Lower and upper bounds of a variable; a side is a number, `PyUnbounded` or unset." OV_NO_ORDERING_DOC,
         kBoundsBlock);
OV_CLASS(PyUnbounded, kSubclassable,
         "Marks an open side of `PyBounds`; the class itself is the value and is not instantiated.",
         kUnboundedBlock);

// Built through side_of, so both sides are set and complete_bounds can read them back.
BoundsContent BoundsContent::complete(const Bounds& b) {
  return BoundsContent{Variant::Complete, side_of(b.lower), side_of(b.upper)};
}

// Only numbers and Unbounded carry over; an unset side stays nullopt in the request.
BoundsRequest BoundsContent::request() const { return BoundsRequest{bound_of(lower), bound_of(upper)}; }

PyResult<Shared<BoundsContent>> extract_bounds(PyObject* o) {
  // The lambda copies the handle, so the caller gets a new shared handle to the same content.
  return extract_native<PyBounds>(o, g_b_attr, "_b", "Expected (Py)Bounds",
                                  [](const Shared<BoundsContent>& b) { return b; });
}

}  // namespace ov::py
