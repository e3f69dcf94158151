// Pass objects from Python and the native passes they become. A pass
// argument is one of five kinds, tried in order: an instance of one of the
// three base classes of passes written in Python (held by reference), an
// if-else pass (copied at once), or a pipeline (held by reference). Entering
// a pass list, a pass written in Python is first tested for replacing what
// its base class leaves unimplemented; coming back, a native pass gives the
// object it came from (a new `PyIfElsePass` for an if-else pass).
#pragma once

#include <optional>
#include <vector>

#include "python/binding/binding.h"
#include "transform/base/pass.h"

namespace ov::py {

enum class PyPassKind : unsigned char { Transformation, Analysis, MetaAnalysis, IfElse, Pipeline };

struct PyPassArg {
  PyPassKind kind;
  Ref object;                          // all kinds but IfElse
  std::optional<IfElsePass> if_else;   // IfElse

  static PyResult<PyPassArg> from_py(PyObject* o);
};

// The native pass, or the refusal of the subclass test.
PyResult<Pass> into_native(const PyPassArg& pass);
PyResult<PassList> into_native(const std::vector<PyPassArg>& passes);
// The Python pass object a native pass came from; `TypeError` for a pass the
// engine built itself.
PyResult<PyPassArg> from_native(const Pass& pass);
PyResult<Ref> into_py_object(PyPassArg pass);
// A new list of the Python objects of `passes`, in order.
PyResult<Ref> passes_to_py_list(const PassList& passes);

// The doc of `add` of the pass manager and of pipelines, whose parameter
// (`pass`) Python cannot show.
inline constexpr const char* kAddPassDoc =
    "Append a pass, of the kinds the constructor takes.\n\n"
    "The parameter is named `pass`, a Python keyword: Python cannot show this signature (help()\n"
    "shows `add(...)`), and a call names the parameter only as `add(**{'pass': p})`; `add(p)`\n"
    "gives it by position.\n\n"
    "Raises\n------\nTypeError\n    If `pass` is none of those kinds.\n"
    "RuntimeError\n    If a subclass does not define the members its base class requires.";

// The thread rule of the pass manager, pipelines and if-else passes, the
// classes whose objects are bound to the thread that made them; `more` adds
// what holds for the class alone.
#define OV_THREAD_BOUND_DOC(more)                                                                    \
  "\n\nAn object of this class works only in the thread that made it. Used from another thread, it\n" \
  "raises the thread check's failure, InternalFailure, a BaseException that is not an Exception;\n"  \
  "dropped in another thread, its content is not released and an unraisable RuntimeError is\n"      \
  "reported." more

}  // namespace ov::py
