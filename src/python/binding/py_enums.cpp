/*
 * Builds seven Python enumeration classes from the name tables below. Each class's row in
 * `Enum<E>::kInfo` drives shared template bodies: one class attribute per value name, `repr` as
 * "Class.Value", `int()` as the code, `==`/`!=` against the same class or an integer, and
 * conversion to and from capsule names. `Tables<E>` turns a row into member and slot definitions,
 * `CapsuleBlock<E>` adds the capsule methods, and `OV_CLASS` combines these blocks into each
 * class. A value's index in its table is the code byte an instance stores, so each capsule table
 * must list its names in the same order as its value table.
 */
#include "python/binding/py_enums.h"

#include <array>
#include <string>
#include <string_view>

#include "error/error.h"
#include "python/binding/exceptions.h"
#include "python/binding/instance.h"
#include "python/binding/members.h"

namespace ov::py {
namespace {

// What varies between the enumeration classes.
struct EnumInfo {
  // Used as the prefix of `repr`.
  const char* class_name;
  // The index of a name is the code stored in an instance, and the name is also the class
  // attribute's name.
  std::span<const std::string_view> values;
  // Exchange names ("builtins.capsule.sense.min"); empty when the class has
  // no capsule pair.
  std::span<const std::string_view> capsules;
  // Prefix of the error raised when `_from_capsule` finds no match; the unmatched text is appended
  // to it.
  std::string_view unknown_capsule;  // "unknown sense capsule: "
  // When false, the class gets no `richcompare` slot.
  bool comparable;
};

// Order fixes the codes: `Raw` is 0 and `Obj` is 1.
constexpr std::string_view kValueSourceValues[] = {"Raw", "Obj"};
// Entry i is the capsule name of value i.
constexpr std::string_view kValueSourceCapsules[] = {"builtins.capsule.value_source.raw",
                                                     "builtins.capsule.value_source.obj"};
constexpr std::string_view kVtypeValues[] = {"Binary", "InvertedBinary", "Spin", "Integer", "Real"};
constexpr std::string_view kVtypeCapsules[] = {
    "builtins.capsule.vtype.binary", "builtins.capsule.vtype.inverted_binary",
    "builtins.capsule.vtype.spin", "builtins.capsule.vtype.integer",
    "builtins.capsule.vtype.real"};
constexpr std::string_view kSenseValues[] = {"Min", "Max"};
constexpr std::string_view kSenseCapsules[] = {"builtins.capsule.sense.min",
                                               "builtins.capsule.sense.max"};
constexpr std::string_view kCtypeValues[] = {"Unconstrained", "Equality", "Inequality", "LessEqual",
                                             "GreaterEqual"};
constexpr std::string_view kCtypeCapsules[] = {
    "builtins.capsule.ctype.unconstrained", "builtins.capsule.ctype.equality",
    "builtins.capsule.ctype.inequality", "builtins.capsule.ctype.less_equal",
    "builtins.capsule.ctype.greater_equal"};
constexpr std::string_view kComparatorValues[] = {"Eq", "Le", "Ge"};
constexpr std::string_view kComparatorCapsules[] = {"builtins.capsule.comparator.eq",
                                                    "builtins.capsule.comparator.le",
                                                    "builtins.capsule.comparator.ge"};
constexpr std::string_view kTargetValues[] = {"Qubo", "Lp", "Mps", "Bqm", "Cqm"};
constexpr std::string_view kTargetCapsules[] = {
    "builtins.capsule.translation_target.qubo", "builtins.capsule.translation_target.lp",
    "builtins.capsule.translation_target.mps", "builtins.capsule.translation_target.bqm",
    "builtins.capsule.translation_target.cqm"};
// There is no capsule table for this class; its row has an empty span, and it gets no
// `CapsuleBlock`.
constexpr std::string_view kActionValues[] = {"DidTransform", "DidAnalysis",
                                              "DidAnalysisTransform", "DidIfElse",
                                              "DidPipeline", "DidNothing"};

// Only the specialisations are defined, so using `Enum<X>` for a type not listed here is a compile
// error.
template <class E>
struct Enum;
template <>
struct Enum<PyValueSource> {
  static constexpr EnumInfo kInfo{"PyValueSource", kValueSourceValues, kValueSourceCapsules,
                                  "unknown value_source capsule: ", false};
};
template <>
struct Enum<PyVtype> {
  static constexpr EnumInfo kInfo{"PyVtype", kVtypeValues, kVtypeCapsules,
                                  "unknown vtype capsule: ", true};
};
template <>
struct Enum<PySense> {
  static constexpr EnumInfo kInfo{"PySense", kSenseValues, kSenseCapsules,
                                  "unknown sense capsule: ", true};
};
template <>
struct Enum<PyCtype> {
  static constexpr EnumInfo kInfo{"PyCtype", kCtypeValues, kCtypeCapsules,
                                  "unknown ctype capsule: ", true};
};
template <>
struct Enum<PyComparator> {
  static constexpr EnumInfo kInfo{"PyComparator", kComparatorValues, kComparatorCapsules,
                                  "unknown comparator capsule: ", true};
};
template <>
struct Enum<PyTranslationTarget> {
  static constexpr EnumInfo kInfo{"PyTranslationTarget", kTargetValues, kTargetCapsules,
                                  "unknown translation_target capsule: ", true};
};
template <>
struct Enum<PyActionType> {
  // Empty capsules and prefix; this class is registered without the capsule methods, so neither
  // field is read.
  static constexpr EnumInfo kInfo{"PyActionType", kActionValues, {}, "", true};
};

// A code read from an instance is always in range: instances are made only
// here, from the tables.
std::string_view value_name(const EnumInfo& info, std::uint8_t code) {
  // A code past the table goes to `fail_index` rather than reading outside the span.
  if (code >= info.values.size()) fail_index(info.values.size(), code);
  return info.values[code];
}

// The class attribute for `Code`: a new instance of the class.
template <class E, std::uint8_t Code>
PyResult<Ref> make_value() {
  // `Code` is a template argument, so each value gets its own function; for example, `PySense.Max`
  // is backed by `make_value<PySense, 1>`.
  return new_object<E>(Code);
}

template <class E>
PyResult<std::string> repr_body(const SelfRef<E>& self) {
  const EnumInfo& info = Enum<E>::kInfo;
  // For example, a `PySense` holding code 1 gives "PySense.Max".
  std::string out = info.class_name;
  out += '.';
  out += value_name(info, self.value());
  return out;
}

template <class E>
PyResult<long long> int_body(const SelfRef<E>& self) {
  // For example, `PyVtype.Spin` gives 2, its index in `kVtypeValues`.
  return static_cast<long long>(self.value());
}

// What cannot be compared is left to the interpreter; the one error is an
// exception that passes through, raised by the other side's `__index__`.
template <class E>
PyResult<Ref> richcompare(PyObject* self, PyObject* other, int op) {
  auto receiver = extract_ref<E>(self);
  // A receiver that is not of this class is left to the other operand.
  if (!receiver.ok()) return Ref::borrow(Py_NotImplemented);
  // Only equality is defined; for `<` and the other orderings, both sides return `NotImplemented`,
  // so Python raises `TypeError`.
  if (op != Py_EQ && op != Py_NE) return Ref::borrow(Py_NotImplemented);
  const long long code = receiver.value().value();
  long long other_code = 0;
  // Two instances of the class compare by code.
  if (is_instance<E>(other)) {
    auto b = extract_ref<E>(other);
    if (!b.ok()) return Ref::borrow(Py_NotImplemented);
    other_code = b.value().value();
  } else {
    // Any other operand is read as an integer, so `PySense.Max == 1` is True.
    other_code = PyLong_AsLongLong(other);
    // A result of -1 is ambiguous; only a pending exception marks a failed conversion, for example
    // a `str` or an int too large for `long long`.
    if (other_code == -1 && PyErr_Occurred()) {
      // Ordinary conversion failures are cleared and end in `NotImplemented`, while one that
      // passes through is returned as the error.
      OV_PY_CHECK(clear_unless_passing());
      return Ref::borrow(Py_NotImplemented);
    }
  }
  bool equal = code == other_code;
  // `op == Py_EQ` and `equal` agree exactly when the answer is True: EQ with equal codes gives
  // True, NE with equal codes gives False, NE with different codes gives True.
  return Ref::borrow((op == Py_EQ) == equal ? Py_True : Py_False);
}

template <class E>
PyResult<std::string_view> to_capsule_body(const SelfRef<E>& self) {
  const EnumInfo& info = Enum<E>::kInfo;
  std::uint8_t code = self.value();
  // For example, `PyCtype.LessEqual` has code 3 and gives "builtins.capsule.ctype.less_equal".
  if (code >= info.capsules.size()) fail_index(info.capsules.size(), code);
  return info.capsules[code];
}

template <class E>
PyResult<NewObject<E>> from_capsule_body(std::string text) {
  const EnumInfo& info = Enum<E>::kInfo;
  for (std::size_t i = 0; i < info.capsules.size(); ++i) {
    // A linear search; the matching index becomes the new instance's code.
    if (info.capsules[i] == text) return NewObject<E>{static_cast<std::uint8_t>(i)};
  }
  // No name matched: the prefix plus the text becomes an `Internal` error, converted through
  // `to_py_err`.
  return to_py_err(Error(ErrorKind::Internal, std::string(info.unknown_capsule) + text));
}

template <class E>
struct Tables {
  // The number of values, which is also the number of class attributes.
  static constexpr std::size_t kN = Enum<E>::kInfo.values.size();

  // An immediately invoked lambda over an index pack emits one attribute definition per value;
  // `data()` serves as a terminated name because every table entry views a string literal.
  static inline const auto kMembers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<MemberDef, kN>{
        class_attr_def(Enum<E>::kInfo.values[I].data(), &make_value<E, I>)...};
  }(std::make_index_sequence<kN>{});

  // `richcompare` must stay last, because `kSlots` drops it by taking only the first two entries.
  static inline const SlotDef kComparableSlots[] = {
      {Py_tp_repr, slot_fn<&unary_entry<&repr_body<E>, false>>()},
      {Py_nb_int, slot_fn<&unary_entry<&int_body<E>, false>>()},
      {Py_tp_richcompare, slot_fn<&richcmp_entry<&richcompare<E>, false>>()},
  };
  // For a class that is not comparable, this gives `repr` and `int` only.
  static inline const std::span<const SlotDef> kSlots =
      Enum<E>::kInfo.comparable ? std::span<const SlotDef>(kComparableSlots)
                                : std::span<const SlotDef>(kComparableSlots, 2);

  // Pairs the value attributes with the chosen slots.
  static inline const MemberBlock kFixed{kMembers, kSlots};
};

template <class E>
struct CapsuleBlock {
  // `_to_capsule` works on an instance; `_from_capsule` is static, takes the capsule name and
  // returns a new instance.
  static inline const MemberDef kMembers[] = {
      Members<E>::template method<"_to_capsule($self)", &to_capsule_body<E>>(),
      Members<E>::template static_method<"_from_capsule(capsule)", &from_capsule_body<E>>(),
  };
  // Methods only, no slots.
  static inline const MemberBlock kBlock{kMembers, {}};
};

}  // namespace

// Not comparable, and unlike the other classes its docstring does not end with
// `OV_NO_ORDERING_DOC`.
OV_CLASS(PyValueSource, kNotSubclassable,
         "Which values a statistic reads: `Raw` (the raw energies) or `Obj` (the objective values).",
         Tables<PyValueSource>::kFixed, CapsuleBlock<PyValueSource>::kBlock);
OV_CLASS(PyVtype, kNotSubclassable,
         "The type of a variable: `Binary`, `InvertedBinary`, `Spin`, `Integer` or `Real`." OV_NO_ORDERING_DOC,
         Tables<PyVtype>::kFixed, CapsuleBlock<PyVtype>::kBlock);
OV_CLASS(PySense, kNotSubclassable,
         "The optimisation sense: `Min` or `Max`." OV_NO_ORDERING_DOC,
         Tables<PySense>::kFixed, CapsuleBlock<PySense>::kBlock);
OV_CLASS(PyCtype, kNotSubclassable,
         "A kind of constraint: `Unconstrained`, `Equality`, `Inequality`, `LessEqual` or `GreaterEqual`." OV_NO_ORDERING_DOC,
         Tables<PyCtype>::kFixed, CapsuleBlock<PyCtype>::kBlock);
OV_CLASS(PyComparator, kNotSubclassable,
         "The comparison of a constraint: `Eq` (==), `Le` (<=) or `Ge` (>=)." OV_NO_ORDERING_DOC,
         Tables<PyComparator>::kFixed, CapsuleBlock<PyComparator>::kBlock);
OV_CLASS(PyTranslationTarget, kNotSubclassable,
         "A format a model translates to: `Qubo`, `Lp`, `Mps`, `Bqm` or `Cqm`." OV_NO_ORDERING_DOC,
         Tables<PyTranslationTarget>::kFixed,
         CapsuleBlock<PyTranslationTarget>::kBlock);
// Registered without a `CapsuleBlock`, matching its empty capsule table.
OV_CLASS(PyActionType, kNotSubclassable,
         "What a pass did: `DidTransform`, `DidAnalysis`, `DidAnalysisTransform`, `DidIfElse`, "
         "`DidPipeline` or `DidNothing`." OV_NO_ORDERING_DOC,
         Tables<PyActionType>::kFixed);

}  // namespace ov::py
