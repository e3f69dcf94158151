// The seven enumeration classes: `PyValueSource`, `PyVtype`, `PySense`,
// `PyCtype`, `PyComparator`, `PyTranslationTarget` and `PyActionType`. An
// instance holds one code byte, never changes, prints as "Class.Value",
// converts to int as its code and (all but `PyValueSource`) compares with
// `==`/`!=` against its own class or an integer. The values are class
// attributes, one instance each, created with the class.
#pragma once

#include <cstdint>

#include "python/binding/binding.h"
#include "python/binding/class_registry.h"

namespace ov::py {

#define OV_ENUM_CLASS(Name)                     \
  struct Name {                                 \
    using Value = std::uint8_t;                 \
    static constexpr bool kThreadBound = false; \
    static ClassCell& cell();                   \
  };
OV_ENUM_CLASS(PyValueSource)
OV_ENUM_CLASS(PyVtype)
OV_ENUM_CLASS(PySense)
OV_ENUM_CLASS(PyCtype)
OV_ENUM_CLASS(PyComparator)
OV_ENUM_CLASS(PyTranslationTarget)
OV_ENUM_CLASS(PyActionType)
#undef OV_ENUM_CLASS

// The code of an enumeration argument: an instance of the class (or of a
// subclass), borrowed only for the read.
template <class E>
  requires std::is_same_v<typename E::Value, std::uint8_t>
PyResult<std::uint8_t> enum_code(PyObject* o) {
  OV_PY_TRY(SelfRef<E> b, extract_ref<E>(o));
  return b.value();
}

}  // namespace ov::py
