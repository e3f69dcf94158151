// Class tags of the module classes whose members arrive with their own class
// files. Each tag names the class's native value, whether it is bound to its
// creating thread, and its `ClassCell`. Until a class file takes over a class
// (moving its tag into its own header with the real value type, defining it
// with `OV_CLASS` and removing its line from class_list.inc), its instances
// hold nothing, and it has no members and no constructor.
#pragma once

#include "python/binding/class_registry.h"

namespace ov::py {

// What an instance of a class without a native value yet holds.
struct NoValue {};

#define X(Name, Doc, Subclassable, TypePath) \
  struct Name {                                    \
    using Value = NoValue;                         \
    static constexpr bool kThreadBound = false;    \
    static ClassCell& cell();                      \
  };
#include "python/binding/class_list.inc"
#undef X

}  // namespace ov::py
