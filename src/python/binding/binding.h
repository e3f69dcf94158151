// The member call path: argument binding against a static descriptor, the
// argument converters and result conversions, and the C entries that every
// method, property and slot of the module goes through.
//
// A class file writes each member as a typed body and declares it in its
// table (members.h), which picks one of the entry templates below; the
// template deduces from the body's signature how to take the receiver (a
// `SelfRef<C>` or `SelfMut<C>` first parameter borrows it; a `PyTypeObject*`
// first parameter receives the class; otherwise there is none), converts the
// arguments by their parameter types, runs the body under the panic guard
// unless told otherwise, and converts the result. Nothing is allocated on the
// way except the result.
//
// Whether a member runs under the guard is decided by its table line alone:
// every entry template, the raw-operand slots included, takes the setting,
// and bodies never install a guard of their own. A guarded member has its
// body guarded, and the conversion of its result when that builds objects
// from the core's values (a plain value's cannot fail internally); the
// taking of its receiver and the binding of its arguments stay outside.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/internal_failure.h"
#include "python/binding/gil.h"
#include "python/binding/instance.h"
#include "python/binding/python_error.h"
#include "python/binding/stack_room.h"
#include "python/binding/unwinder.h"

namespace ov::py {

// One per member that binds arguments, made from its text signature
// (members.h): the names of its parameters and how many lead as required.
struct ParameterDescriptor {
  const char* member_name;
  std::span<const char* const> names;
  int required;
  // Interned names, filled on first use (under the interpreter lock).
  PyObject** interned;
  // The class, whose name leads the binding texts; null for module functions.
  ClassCell& (*cell)();
};

// Binds a fastcall vector to `out` (one borrowed object or null per parameter).
PyStatus bind_fastcall(const ParameterDescriptor& d, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, PyObject** out);
// Binds an argument tuple and keyword dict (constructors).
PyStatus bind_tuple(const ParameterDescriptor& d, PyObject* args, PyObject* kwargs,
                    PyObject** out);
// A converter's `TypeError` becomes "argument '{}': {}"; other errors pass.
PythonError argument_error(const char* name, PythonError error);

// ---------------------------------------------------------------------------
// Argument converters: `FromPy<T>::convert(object)`.

template <class T>
struct FromPy;

// A parameter type of a class file converts itself: `static PyResult<T>
// from_py(PyObject*)` is found by this concept, so the type can stay in the
// file's anonymous namespace. `static constexpr bool kAcceptsAbsent = true`
// makes it optional (`from_py` then receives null when it is not given).
template <class T>
concept ConvertsItself = requires(PyObject* o) {
  { T::from_py(o) } -> std::same_as<PyResult<T>>;
};

template <class T>
  requires ConvertsItself<T>
struct FromPy<T> {
  static PyResult<T> convert(PyObject* o) { return T::from_py(o); }
};

template <>
struct FromPy<PyObject*> {
  static PyResult<PyObject*> convert(PyObject* o) { return o; }
};

template <>
struct FromPy<Ref> {
  static PyResult<Ref> convert(PyObject* o) { return Ref::borrow(o); }
};

template <>
struct FromPy<std::string> {
  static PyResult<std::string> convert(PyObject* o);
};

template <>
struct FromPy<bool> {
  static PyResult<bool> convert(PyObject* o);
};

template <>
struct FromPy<double> {
  static PyResult<double> convert(PyObject* o);
};

PyResult<long long> convert_signed(PyObject* o, long long min, long long max);
PyResult<unsigned long long> convert_unsigned(PyObject* o, unsigned long long max);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct FromPy<T> {
  static PyResult<T> convert(PyObject* o) {
    if constexpr (std::is_signed_v<T>) {
      OV_PY_TRY(long long v, convert_signed(o, std::numeric_limits<T>::min(),
                                            std::numeric_limits<T>::max()));
      return static_cast<T>(v);
    } else {
      OV_PY_TRY(unsigned long long v, convert_unsigned(o, std::numeric_limits<T>::max()));
      return static_cast<T>(v);
    }
  }
};

// None (or a parameter not given) is absent.
template <class T>
struct FromPy<std::optional<T>> {
  static PyResult<std::optional<T>> convert(PyObject* o) {
    if (o == nullptr || o == Py_None) return std::optional<T>();
    OV_PY_TRY(T v, FromPy<T>::convert(o));
    return std::optional<T>(std::move(v));
  }
};

// A parameter that tells "not given" apart from None: `Given<std::optional<T>>`.
template <class T>
struct Given {
  std::optional<T> value;
};
template <class T>
struct FromPy<Given<T>> {
  static PyResult<Given<T>> convert(PyObject* o) {
    if (o == nullptr) return Given<T>{};
    OV_PY_TRY(T v, FromPy<T>::convert(o));
    return Given<T>{std::move(v)};
  }
};

// A sequence parameter; a str is refused.
template <class T>
struct FromPy<std::vector<T>> {
  static PyResult<std::vector<T>> convert(PyObject* o);
};

// Room to reserve for the items of `o`, whose length was reported as `hint`
// (negative: unknown, with the error still set). A list or tuple knows its
// size; any other length is advice, as a `__len__` may lie, so at most
// `kHintedRoomCap` items are reserved and the iteration decides how many
// there are. A length that failed is no advice and its error is cleared,
// unless it must pass through (an interrupt raised by the `__len__`): then
// it is the answer.
inline constexpr std::size_t kHintedRoomCap = std::size_t{1} << 16;
inline PyResult<std::size_t> hinted_room(PyObject* o, Py_ssize_t hint) {
  if (hint < 0) {
    OV_PY_CHECK(clear_unless_passing());
    return std::size_t{0};
  }
  const auto n = static_cast<std::size_t>(hint);
  if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) return n;
  return std::min(n, kHintedRoomCap);
}

PythonError str_as_sequence_error();
PythonError not_a_sequence_error(PyObject* o);

template <class T>
PyResult<std::vector<T>> FromPy<std::vector<T>>::convert(PyObject* o) {
  if (PyUnicode_Check(o)) return str_as_sequence_error();
  if (!PySequence_Check(o)) return not_a_sequence_error(o);
  Ref iter = Ref::steal(PyObject_GetIter(o));
  if (!iter) return PythonError::fetch();
  OV_PY_TRY(const std::size_t room, hinted_room(o, PySequence_Size(o)));
  std::vector<T> out;
  out.reserve(room);
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    OV_PY_TRY(T v, FromPy<T>::convert(item.get()));
    out.push_back(std::move(v));
  }
  if (PyErr_Occurred()) return PythonError::fetch();
  return out;
}

// ---------------------------------------------------------------------------
// Result conversions: `ToPy<T>::convert(value)` gives a new reference.

struct NotImplementedT {};
inline constexpr NotImplementedT kNotImplemented{};

// A native value that becomes a new object of class `C`.
template <class C>
struct NewObject {
  typename C::Value value;
};

template <class T>
struct ToPy;

PyResult<Ref> checked_new(PyObject* o);

template <>
struct ToPy<Ref> {
  static PyResult<Ref> convert(Ref r) { return r; }
};
template <>
struct ToPy<None> {
  static PyResult<Ref> convert(None) { return Ref::borrow(Py_None); }
};
template <>
struct ToPy<NotImplementedT> {
  static PyResult<Ref> convert(NotImplementedT) { return Ref::borrow(Py_NotImplemented); }
};
template <>
struct ToPy<bool> {
  static PyResult<Ref> convert(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
};
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ToPy<T> {
  static PyResult<Ref> convert(T v) {
    if constexpr (std::is_signed_v<T>) {
      return checked_new(PyLong_FromLongLong(v));
    } else {
      return checked_new(PyLong_FromUnsignedLongLong(v));
    }
  }
};
template <>
struct ToPy<double> {
  static PyResult<Ref> convert(double v) { return checked_new(PyFloat_FromDouble(v)); }
};
template <>
struct ToPy<std::string_view> {
  static PyResult<Ref> convert(std::string_view s) {
    return checked_new(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
  }
};
template <>
struct ToPy<std::string> {
  static PyResult<Ref> convert(const std::string& s) { return ToPy<std::string_view>::convert(s); }
};
template <class T>
struct ToPy<std::optional<T>> {
  static PyResult<Ref> convert(std::optional<T> v) {
    if (!v) return Ref::borrow(Py_None);
    return ToPy<T>::convert(std::move(*v));
  }
};
template <class T>
struct ToPy<std::vector<T>> {
  static PyResult<Ref> convert(std::vector<T> v) {
    OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(v.size()))));
    for (std::size_t i = 0; i < v.size(); ++i) {
      OV_PY_TRY(Ref item, ToPy<T>::convert(std::move(v[i])));
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
  }
};
template <class... T>
struct ToPy<std::tuple<T...>> {
  static PyResult<Ref> convert(std::tuple<T...> v) {
    OV_PY_TRY(Ref tuple, checked_new(PyTuple_New(sizeof...(T))));
    PyStatus status = None{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((status.ok() && [&] {
        PyResult<Ref> item = ToPy<T>::convert(std::move(std::get<I>(v)));
        if (!item.ok()) {
          status = std::move(item).error();
          return false;
        }
        PyTuple_SET_ITEM(tuple.get(), I, item.value().release());
        return true;
      }()) && ...);
    }(std::index_sequence_for<T...>{});
    if (!status.ok()) return std::move(status).error();
    return tuple;
  }
};
template <class A, class B>
struct ToPy<std::pair<A, B>> {
  static PyResult<Ref> convert(std::pair<A, B> v) {
    return ToPy<std::tuple<A, B>>::convert(std::tuple<A, B>(std::move(v.first), std::move(v.second)));
  }
};
template <class C>
struct ToPy<NewObject<C>> {
  static PyResult<Ref> convert(NewObject<C> v) { return new_object<C>(std::move(v.value)); }
};

template <class T>
PyResult<Ref> to_py(T&& v) {
  return ToPy<std::decay_t<T>>::convert(std::forward<T>(v));
}

// ---------------------------------------------------------------------------
// Body signatures.

template <class T>
struct IsBorrow : std::false_type {};
template <class C, bool E>
struct IsBorrow<Borrow<C, E>> : std::true_type {
  using Class = C;
  static constexpr bool kExclusive = E;
};

template <class T>
struct ResultTraits {
  using Value = T;
};
template <class T>
struct ResultTraits<PyResult<T>> {
  using Value = T;
};

template <class F>
struct BodyTraits;
template <class R, class... A>
struct BodyTraits<R (*)(A...)> {
  using Ret = R;
  using Value = typename ResultTraits<R>::Value;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t kArity = sizeof...(A);
};

// The receiver kind a body asks for through its first parameter.
enum class Receiver { None, Borrowed, Class };

template <class Args>
constexpr Receiver receiver_of() {
  if constexpr (std::tuple_size_v<Args> == 0) {
    return Receiver::None;
  } else {
    using First = std::tuple_element_t<0, Args>;
    if constexpr (IsBorrow<First>::value) return Receiver::Borrowed;
    else if constexpr (std::is_same_v<First, PyTypeObject*>) return Receiver::Class;
    else return Receiver::None;
  }
}

template <class R>
auto as_result(R&& r) {
  if constexpr (std::is_same_v<std::decay_t<R>, PyResult<typename ResultTraits<std::decay_t<R>>::Value>>) {
    return std::forward<R>(r);
  } else {
    return PyResult<std::decay_t<R>>(std::forward<R>(r));
  }
}

// Runs `f` (returning a `PyResult`) under the panic guard or directly.
template <bool Guarded, class F>
auto run_body(F&& f) {
  if constexpr (Guarded) {
    return unwind::catch_panic(std::forward<F>(f));
  } else {
    return f();
  }
}

// Results whose conversion only asks the interpreter for one value and so
// cannot fail internally: their conversion needs no guard of its own.
template <class T>
inline constexpr bool kPlainResult =
    std::is_same_v<T, Ref> || std::is_same_v<T, None> || std::is_same_v<T, NotImplementedT> ||
    std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;
template <class T>
inline constexpr bool kPlainResult<std::optional<T>> = kPlainResult<T>;

// The Python value of a body's result, its conversion guarded as the body was.
template <bool Guarded, class T>
[[gnu::always_inline]] inline PyResult<Ref> result_to_py(PyResult<T>&& r) {
  if (!r.ok()) return std::move(r).error();
  return run_body<Guarded && !kPlainResult<T>>([&] { return to_py(std::move(r).value()); });
}

// Parameter types that may be left out: `std::optional`, `Given` and raw objects.
template <class T>
inline constexpr bool kAcceptsAbsent = std::is_same_v<T, PyObject*>;
template <class T>
inline constexpr bool kAcceptsAbsent<std::optional<T>> = true;
template <class T>
inline constexpr bool kAcceptsAbsent<Given<T>> = true;
template <class T>
  requires requires { T::kAcceptsAbsent; }
inline constexpr bool kAcceptsAbsent<T> = T::kAcceptsAbsent;

// Converts `bound[i]` for each parameter type and calls `call` with them.
template <class ParamTuple, class Call>
auto convert_and_call(const ParameterDescriptor* d, PyObject* const* bound, Call&& call) {
  using Out = decltype(std::apply(call, std::declval<ParamTuple>()));
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> Out {
    std::tuple<std::optional<std::tuple_element_t<I, ParamTuple>>...> values;
    std::optional<PythonError> error;
    (void)((([&] {
             using T = std::tuple_element_t<I, ParamTuple>;
             PyObject* o = bound[I];
             if (o == nullptr) {
               if constexpr (kAcceptsAbsent<T>) {
                 auto r = FromPy<T>::convert(nullptr);
                 if (r.ok()) {
                   std::get<I>(values).emplace(std::move(r).value());
                   return true;
                 }
                 error.emplace(std::move(r).error());
                 return false;
               }
               fail_missing_value();
             }
             auto r = FromPy<T>::convert(o);
             if (!r.ok()) {
               error.emplace(argument_error(d->names[I], std::move(r).error()));
               return false;
             }
             std::get<I>(values).emplace(std::move(r).value());
             return true;
           }()) &&
           ...));
    if (error) return Out(std::move(*error));
    return call(std::move(*std::get<I>(values))...);
  }(std::make_index_sequence<std::tuple_size_v<ParamTuple>>{});
}

template <class Tuple>
struct DropFirstImpl;
template <class First, class... Rest>
struct DropFirstImpl<std::tuple<First, Rest...>> {
  using Type = std::tuple<Rest...>;
};
template <class Tuple>
using DropFirst = typename DropFirstImpl<Tuple>::Type;

// The full call for one member: receiver, arguments, guarded body, result.
template <auto Body, bool Guarded>
PyResult<Ref> invoke_member(const ParameterDescriptor* d, PyObject* self, PyObject* const* bound) {
  using Traits = BodyTraits<decltype(Body)>;
  using Args = typename Traits::Args;
  constexpr Receiver kReceiver = receiver_of<Args>();
  if constexpr (kReceiver == Receiver::Borrowed) {
    using B = std::tuple_element_t<0, Args>;
    using C = typename IsBorrow<B>::Class;
    // The receiver's borrow ends before the result is converted: making the
    // Python value may release the interpreter lock (NumPy does) or run
    // Python, and the object must stay usable by other threads meanwhile.
    auto r = [&]() -> PyResult<typename Traits::Value> {
      OV_PY_TRY(B receiver, (extract<C, IsBorrow<B>::kExclusive>(self)));
      return convert_and_call<DropFirst<Args>>(d, bound, [&](auto&&... a) {
        return run_body<Guarded>([&] { return as_result(Body(receiver, std::move(a)...)); });
      });
    }();
    return result_to_py<Guarded>(std::move(r));
  } else if constexpr (kReceiver == Receiver::Class) {
    auto r = convert_and_call<DropFirst<Args>>(d, bound, [&](auto&&... a) {
      return run_body<Guarded>([&] {
        return as_result(Body(reinterpret_cast<PyTypeObject*>(self), std::move(a)...));
      });
    });
    return result_to_py<Guarded>(std::move(r));
  } else {
    auto r = convert_and_call<Args>(d, bound, [&](auto&&... a) {
      return run_body<Guarded>([&] { return as_result(Body(std::move(a)...)); });
    });
    return result_to_py<Guarded>(std::move(r));
  }
}

template <class Args>
constexpr std::size_t param_count() {
  if constexpr (receiver_of<Args>() == Receiver::None) {
    return std::tuple_size_v<Args>;
  } else {
    return std::tuple_size_v<Args> - 1;
  }
}

template <auto Body>
inline constexpr std::size_t kParamCount = param_count<typename BodyTraits<decltype(Body)>::Args>();

// Room for the bound arguments on the stack: one slot per declared
// parameter, and the declaration must match the body.
template <const ParameterDescriptor& D, auto Body>
struct BoundArgsOf {
  static_assert(D.names.size() == kParamCount<Body>,
                "the declared parameters and the body's parameters differ in number");
  using Type = std::array<PyObject*, (D.names.size() == 0 ? 1 : D.names.size())>;
};
template <const ParameterDescriptor& D, auto Body>
using BoundArgs = typename BoundArgsOf<D, Body>::Type;

// ---------------------------------------------------------------------------
// C entries. Each raises the lock count, runs its wrapper, and turns the
// outcome into the slot's return value; no C++ exception leaves it.

template <class Ret, class F>
Ret run_entry(Ret failure, F&& wrapper) noexcept {
  LockCountScope scope;
  try {
    auto r = wrapper();
    if (r.ok()) return std::move(r).value();
    std::move(r).error().restore();
    return failure;
  } catch (...) {
    unwind::raise_at_entry();
  }
  return failure;
}

inline PyResult<PyObject*> released(PyResult<Ref> r) {
  if (!r.ok()) return std::move(r).error();
  return r.value().release();
}

// Methods without parameters (METH_NOARGS).
template <auto Body, bool Guarded = true>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
  static_assert(kParamCount<Body> == 0);
  return run_entry<PyObject*>(nullptr, [&] {
    return released(invoke_member<Body, Guarded>(nullptr, self, nullptr));
  });
}

// Methods with parameters (METH_FASTCALL | METH_KEYWORDS).
template <const ParameterDescriptor& D, auto Body, bool Guarded = true>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
  BoundArgs<D, Body> bound{};
  return run_entry<PyObject*>(nullptr, [&]() -> PyResult<PyObject*> {
    const Py_ssize_t n = PyVectorcall_NARGS(nargs);
    if (kwnames == nullptr && n >= D.required && n <= static_cast<Py_ssize_t>(D.names.size())) {
      // Positional arguments only, and enough of them: nothing to match.
      for (Py_ssize_t i = 0; i < n; ++i) bound[static_cast<std::size_t>(i)] = args[i];
    } else {
      PyStatus s = bind_fastcall(D, args, nargs, kwnames, bound.data());
      if (!s.ok()) return std::move(s).error();
    }
    return released(invoke_member<Body, Guarded>(&D, self, bound.data()));
  });
}

// Constructors (`tp_new`); the body receives the class named in the call.
// The values of a keyword dict are owned for the call: converting one
// argument may run Python code that reaches the dict and empties it (the
// argument tuple cannot change).
template <const ParameterDescriptor& D, auto Body, bool Guarded = true>
PyObject* new_entry(PyTypeObject* cls, PyObject* args, PyObject* kwargs) noexcept {
  BoundArgs<D, Body> bound{};
  return run_entry<PyObject*>(nullptr, [&]() -> PyResult<PyObject*> {
    PyStatus s = bind_tuple(D, args, kwargs, bound.data());
    if (!s.ok()) return std::move(s).error();
    std::array<Ref, std::tuple_size_v<BoundArgs<D, Body>>> owned;
    if (kwargs != nullptr) {
      for (std::size_t i = 0; i < bound.size(); ++i) owned[i] = Ref::borrow(bound[i]);
    }
    return released(invoke_member<Body, Guarded>(&D, reinterpret_cast<PyObject*>(cls), bound.data()));
  });
}

// Constructors that see the arguments as given.
template <auto Body, bool Guarded = true>
PyObject* raw_new_entry(PyTypeObject* cls, PyObject* args, PyObject* kwargs) noexcept {
  return run_entry<PyObject*>(nullptr, [&]() -> PyResult<PyObject*> {
    return released(run_body<Guarded>([&] { return as_result(Body(cls, args, kwargs)); }));
  });
}

// Getters: the body takes only the receiver.
template <auto Body, bool Guarded = true>
PyObject* getter_entry(PyObject* self, void*) noexcept {
  return run_entry<PyObject*>(nullptr, [&] {
    return released(invoke_member<Body, Guarded>(nullptr, self, nullptr));
  });
}

PythonError cannot_delete_attribute();

// Setters: the body takes the receiver and the converted value.
template <const ParameterDescriptor& D, auto Body, bool Guarded = true>
int setter_entry(PyObject* self, PyObject* value, void*) noexcept {
  static_assert(D.names.size() == 1 && kParamCount<Body> == 1, "a setter takes one value");
  return run_entry<int>(-1, [&]() -> PyResult<int> {
    if (value == nullptr) return cannot_delete_attribute();
    PyObject* bound[1] = {value};
    OV_PY_TRY(Ref r, (invoke_member<Body, Guarded>(&D, self, bound)));
    return 0;
  });
}

// Unary slots (`tp_repr`, `tp_str`, `tp_iter`, `tp_iternext`, `nb_negative`,
// `nb_invert`, `nb_int`). `tp_iternext` bodies return `std::optional`, whose
// absence ends the iteration without an exception.
template <auto Body, bool Guarded = true>
PyObject* unary_entry(PyObject* self) noexcept {
  return run_entry<PyObject*>(nullptr, [&] {
    return released(invoke_member<Body, Guarded>(nullptr, self, nullptr));
  });
}

template <auto Body, bool Guarded = true>
PyObject* iternext_entry(PyObject* self) noexcept {
  using Traits = BodyTraits<decltype(Body)>;
  using B = std::tuple_element_t<0, typename Traits::Args>;
  using C = typename IsBorrow<B>::Class;
  return run_entry<PyObject*>(nullptr, [&]() -> PyResult<PyObject*> {
    auto r = [&]() -> PyResult<typename Traits::Value> {
      OV_PY_TRY(B receiver, (extract<C, IsBorrow<B>::kExclusive>(self)));
      return run_body<Guarded>([&] { return as_result(Body(receiver)); });
    }();
    if (!r.ok()) return std::move(r).error();
    if (!r.value()) return static_cast<PyObject*>(nullptr);
    using Item = std::remove_cvref_t<decltype(*r.value())>;
    return released(run_body<Guarded && !kPlainResult<Item>>([&] { return to_py(std::move(*r.value())); }));
  });
}

PythonError length_overflow();

// `mp_length`: a size above the largest signed word is `OverflowError`.
template <auto Body, bool Guarded = true>
Py_ssize_t len_entry(PyObject* self) noexcept {
  using Traits = BodyTraits<decltype(Body)>;
  using B = std::tuple_element_t<0, typename Traits::Args>;
  using C = typename IsBorrow<B>::Class;
  return run_entry<Py_ssize_t>(-1, [&]() -> PyResult<Py_ssize_t> {
    OV_PY_TRY(B receiver, (extract<C, IsBorrow<B>::kExclusive>(self)));
    auto r = run_body<Guarded>([&] { return as_result(Body(receiver)); });
    if (!r.ok()) return std::move(r).error();
    std::size_t n = r.value();
    if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return length_overflow();
    return static_cast<Py_ssize_t>(n);
  });
}

// `tp_hash`: the 64-bit hash as a signed word; -1 (the error signal) becomes -2.
template <auto Body, bool Guarded = true>
Py_hash_t hash_entry(PyObject* self) noexcept {
  using Traits = BodyTraits<decltype(Body)>;
  using B = std::tuple_element_t<0, typename Traits::Args>;
  using C = typename IsBorrow<B>::Class;
  return run_entry<Py_hash_t>(-1, [&]() -> PyResult<Py_hash_t> {
    OV_PY_TRY(B receiver, (extract<C, IsBorrow<B>::kExclusive>(self)));
    auto r = run_body<Guarded>([&] { return as_result(Body(receiver)); });
    if (!r.ok()) return std::move(r).error();
    auto h = static_cast<Py_hash_t>(static_cast<std::uint64_t>(r.value()));
    return h == -1 ? -2 : h;
  });
}

// Slots whose bodies take the raw operands and decide themselves about
// NotImplemented: binary and in-place operators, `mp_subscript`. The guard,
// when set, covers the whole body, operand checks included.
template <auto Body, bool Guarded = true>
PyObject* binary_entry(PyObject* a, PyObject* b) noexcept {
  return run_entry<PyObject*>(nullptr, [&] { return released(run_body<Guarded>([&] { return Body(a, b); })); });
}
template <auto Body, bool Guarded = true>
PyObject* ternary_entry(PyObject* a, PyObject* b, PyObject* c) noexcept {
  return run_entry<PyObject*>(nullptr,
                              [&] { return released(run_body<Guarded>([&] { return Body(a, b, c); })); });
}
template <auto Body, bool Guarded = true>
PyObject* richcmp_entry(PyObject* a, PyObject* b, int op) noexcept {
  return run_entry<PyObject*>(nullptr,
                              [&] { return released(run_body<Guarded>([&] { return Body(a, b, op); })); });
}
template <auto Body, bool Guarded = true>
int contains_entry(PyObject* a, PyObject* b) noexcept {
  return run_entry<int>(-1, [&] { return run_body<Guarded>([&] { return Body(a, b); }); });
}
template <auto Body, bool Guarded = true>
int setitem_entry(PyObject* a, PyObject* key, PyObject* value) noexcept {
  return run_entry<int>(-1, [&] { return run_body<Guarded>([&] { return Body(a, key, value); }); });
}

// Binary operators: the forward implementation, then the reflected one with
// the operands swapped when the forward one answers NotImplemented. An error
// of the forward implementation is raised at once.
template <auto Forward, auto Reflected>
PyResult<Ref> forward_then_reflected(PyObject* a, PyObject* b) {
  OV_PY_TRY(Ref r, Forward(a, b));
  if (r.get() != Py_NotImplemented) return r;
  return Reflected(b, a);
}

// The receiver of an operator slot, or nothing when it cannot be borrowed
// (the caller answers NotImplemented and the error is dropped unread).
template <class C, bool Exclusive>
std::optional<Borrow<C, Exclusive>> operand(PyObject* o) {
  if (!is_instance<C>(o)) return std::nullopt;
  auto b = Borrow<C, Exclusive>::take(o);
  if (!b.ok()) return std::nullopt;
  return std::move(b).value();
}

inline PyResult<Ref> not_implemented() { return Ref::borrow(Py_NotImplemented); }
// The answer to an operand whose conversion failed with `e`: NotImplemented,
// unless `e` passes through (raised by the operand's own Python code).
inline PyResult<Ref> not_implemented(PythonError e) {
  if (e.passes_through()) return e;
  return not_implemented();
}

// Table helpers.
template <auto F>
void* slot_fn() {
  return reinterpret_cast<void*>(F);
}
template <class F>
PyCFunction as_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

inline constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

}  // namespace ov::py
