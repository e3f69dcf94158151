// Member declarations: each member of a class is one line of its table,
//
//   using M = Members<PyModelSpecs>;
//   const MemberDef kMembers[] = {
//       M::constructor<"PyModelSpecs(sense, vtypes, ...)", &specs_new>(kSpecsNewDoc),
//       M::getter<"sense", &specs_sense>("The optimisation sense."),
//       M::method<"satisfies($self, other)", &specs_satisfies>("Whether ..."),
//   };
//
// and the text signature is the only place its name, parameter names and
// required count are written (see signature.h). The number of declared
// parameters must equal the body's (receiver aside), or the line does not
// compile. The argument is the member's description, which its docstring
// shows after the text signature (a property's is given with its getter);
// it is joined to the signature once, when the class is made, so a call
// never sees it. A class then lists its blocks with `OV_CLASS`, whose
// summary leads the class's docstring.
#pragma once

#include "python/binding/binding.h"
#include "python/binding/signature.h"

namespace ov::py {

// The third template argument of a member: run the body without the panic
// guard (for bodies that cannot panic and are called often).
inline constexpr bool kUnguarded = false;

namespace member_detail {

template <Sig S>
inline PyObject* interned[kSigShape<S>.count == 0 ? 1 : kSigShape<S>.count] = {};

// The parameters of a member named `member` of class `C` (or a module
// function when `C` is void).
template <class C, Sig S, bool IsNew = false>
inline constexpr ParameterDescriptor kDescriptor{
    IsNew ? "__new__" : kSigName<S>.data(),
    std::span<const char* const>(kSigNames<S>.data(), kSigNames<S>.size()),
    static_cast<int>(kSigShape<S>.required),
    interned<S>,
    [] {
      if constexpr (std::is_void_v<C>) {
        return static_cast<ClassCell& (*)()>(nullptr);
      } else {
        return &C::cell;
      }
    }(),
};

template <Sig S, auto Body>
constexpr void check() {
  static_assert(kSigShape<S>.well_formed,
                "text signature: only positional-or-keyword parameters, the optional ones last");
  static_assert(kSigShape<S>.count == kParamCount<Body>,
                "the text signature and the body differ in their number of parameters");
}

template <Receiver R, auto Body>
constexpr void check_receiver() {
  static_assert(receiver_of<typename BodyTraits<decltype(Body)>::Args>() == R,
                "the body's first parameter does not fit the member kind "
                "(method: SelfRef/SelfMut; class_method: PyTypeObject*; static_method: neither)");
}

constexpr MemberDef with_text(MemberDef m, const char* text) {
  m.text = text;
  return m;
}

template <class C, Sig S, auto Body, bool Guarded, int Flags>
constexpr MemberDef method_of(const char* text) {
  check<S, Body>();
  if constexpr (kSigShape<S>.count == 0) {
    return with_text(method_def(kSigName<S>.data(), as_cfunction(&noargs_entry<Body, Guarded>),
                                METH_NOARGS | Flags, kSigDoc<S>.data()),
                     text);
  } else {
    return with_text(method_def(kSigName<S>.data(),
                                as_cfunction(&fastcall_entry<kDescriptor<C, S>, Body, Guarded>),
                                kFastcall | Flags, kSigDoc<S>.data()),
                     text);
  }
}

}  // namespace member_detail

template <class C>
struct Members {
  // An instance method; the body's first parameter is `const SelfRef<C>&` or `const SelfMut<C>&`.
  template <Sig S, auto Body, bool Guarded = true>
  static constexpr MemberDef method(const char* text = nullptr) {
    member_detail::check_receiver<Receiver::Borrowed, Body>();
    return member_detail::method_of<C, S, Body, Guarded, 0>(text);
  }
  // A static method; the body has no receiver.
  template <Sig S, auto Body, bool Guarded = true>
  static constexpr MemberDef static_method(const char* text = nullptr) {
    member_detail::check_receiver<Receiver::None, Body>();
    return member_detail::method_of<C, S, Body, Guarded, METH_STATIC>(text);
  }
  // A class method; the body's first parameter is the class (`PyTypeObject*`).
  template <Sig S, auto Body, bool Guarded = true>
  static constexpr MemberDef class_method(const char* text = nullptr) {
    member_detail::check_receiver<Receiver::Class, Body>();
    return member_detail::method_of<C, S, Body, Guarded, METH_CLASS>(text);
  }
  // The constructor (`tp_new`): "ClassName(params)"; the body's first
  // parameter is the class named in the call. Its signature leads the class's
  // doc, and its text (the parameters, what is raised) follows the summary.
  template <Sig S, auto Body, bool Guarded = true>
  static constexpr MemberDef constructor(const char* text = nullptr) {
    member_detail::check<S, Body>();
    member_detail::check_receiver<Receiver::Class, Body>();
    return member_detail::with_text(
        constructor_def(&new_entry<member_detail::kDescriptor<C, S, true>, Body, Guarded>,
                        kSigDoc<S>.data()),
        text);
  }
  // A constructor that takes its arguments unbound ("PyX(*args, **kwargs)"):
  // `PyResult<Ref> body(PyTypeObject* cls, PyObject* args, PyObject* kwargs)`,
  // `kwargs` null when none were given.
  template <Sig S, auto Body, bool Guarded = true>
  static constexpr MemberDef raw_constructor(const char* text = nullptr) {
    return member_detail::with_text(constructor_def(&raw_new_entry<Body, Guarded>, kSigDoc<S>.data()),
                                    text);
  }
  // A property read: "name"; the body takes only the receiver. Its text is
  // the property's docstring.
  template <Sig S, auto Body, bool Guarded = true>
  static constexpr MemberDef getter(const char* text = nullptr) {
    static_assert(kParamCount<Body> == 0, "a getter takes only the receiver");
    return member_detail::with_text(getter_def(kSigName<S>.data(), &getter_entry<Body, Guarded>), text);
  }
  // A property write: "name(value)" names the property and the value's
  // parameter (the name in conversion errors).
  template <Sig S, auto Body, bool Guarded = true>
  static constexpr MemberDef setter() {
    member_detail::check<S, Body>();
    return setter_def(kSigName<S>.data(),
                      &setter_entry<member_detail::kDescriptor<C, S>, Body, Guarded>);
  }
  // A class attribute, made when the class object is created.
  template <Sig S, ClassAttrValue Make>
  static constexpr MemberDef class_attr() {
    return class_attr_def(kSigName<S>.data(), Make);
  }
};

// A module function: its `PyMethodDef`. With a text, the docstring is joined
// when the library is loaded (the definition is then not a constant).
template <Sig S, auto Body, bool Guarded = true>
constexpr PyMethodDef module_function(const char* text = nullptr) {
  member_detail::check<S, Body>();
  member_detail::check_receiver<Receiver::None, Body>();
  MemberDef m = member_detail::method_of<void, S, Body, Guarded, 0>(nullptr);
  return PyMethodDef{m.name, m.method, m.flags, text == nullptr ? m.doc : joined_doc(m.doc, text)};
}

template <const MemberBlock&... Blocks>
inline constexpr const MemberBlock* kBlockList[] = {&Blocks...};

}  // namespace ov::py

// Defines the class of tag `Tag` (its `ClassDef`, its cell and `Tag::cell()`)
// from its summary (the start of its docstring) and its member blocks, listed
// in order. Use at namespace `ov::py` scope, outside the anonymous namespace,
// after the blocks:
//   OV_CLASS(PyBounds, kNotSubclassable, "Lower and upper bounds of a variable.", kBoundsBlock);
#define OV_CLASS(Tag, Subclassable, Doc, ...)                                                \
  namespace {                                                                                \
  constexpr ::ov::py::ClassDef k##Tag##ClassDef = ::ov::py::make_class_def<Tag>(             \
      #Tag, "builtins." #Tag, Doc, Subclassable,                                             \
      ::ov::py::kBlockList<__VA_ARGS__>);                                                    \
  constinit ::ov::py::ClassCell g_##Tag##Cell{k##Tag##ClassDef};                             \
  }                                                                                          \
  ::ov::py::ClassCell& Tag::cell() { return g_##Tag##Cell; }                                 \
  static_assert(true)

// Ends the summary of a class whose `==` makes help() list the ordering
// operators too, none of which it supports.
#define OV_NO_ORDERING_DOC "\n\nThe ordering operators `<`, `<=`, `>` and `>=` that help() lists raise TypeError."
// The same for expressions and variables, whose `<=` and `>=` make constraints.
#define OV_STRICT_ORDERING_DOC                                                                      \
  "\n\n`<` and `>`, which help() lists beside `<=` and `>=`, raise TypeError, and so does\n" \
  "`__rpow__` (`2 ** x`)."

namespace ov::py {
inline constexpr bool kSubclassable = true;
inline constexpr bool kNotSubclassable = false;
// The constructor text of a class made without arguments, which help() does
// not show as a signature.
inline constexpr const char* kNoArgumentsDoc = "The constructor takes no arguments.";
}  // namespace ov::py
