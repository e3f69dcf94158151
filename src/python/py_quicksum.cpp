// `quicksum(iterable, start=None)`: the module function. Its argument binding
// is in place; summing needs expressions and arrives with them.
#include "python/binding.h"
#include "python/module.h"

namespace ov::py {
namespace {

OV_PARAMS(kQuicksum, nullptr, "quicksum", 1, "iterable", "start");

PyResult<Ref> quicksum_body(PyObject* /*iterable*/, PyObject* /*start*/) {
  return PythonError::with_static(not_implemented_error, "quicksum needs expressions");
}

}  // namespace

PyMethodDef kQuicksumMethod = {"quicksum",
                               as_cfunction(&fastcall_entry<kQuicksum, &quicksum_body, false>),
                               kFastcall, "quicksum(iterable, start=None)\n--\n\n"};

}  // namespace ov::py
