// The class definitions and cells of the classes listed in class_list.inc.
#include "python/binding/classes.h"

#include "python/binding/instance.h"

namespace ov::py {
namespace {

#define X(Name, Doc, Subclassable, TypePath)                                           \
  constexpr ClassDef k##Name##Def = make_class_def<Name>(                                        \
      #Name, "builtins." #Name,                                                              \
      Doc, Subclassable);         \
  constinit ClassCell g_##Name##Cell{k##Name##Def};
#include "python/binding/class_list.inc"
#undef X

}  // namespace

#define X(Name, Doc, Subclassable, TypePath) \
  ClassCell& Name::cell() { return g_##Name##Cell; }
#include "python/binding/class_list.inc"
#undef X

}  // namespace ov::py
