#include "python/translate/text_translator.h"

namespace ov::py {

PyResult<std::string> fs_path(PyObject* o) {
  Ref p = Ref::steal(PyOS_FSPath(o));
  if (!p) return PythonError::fetch();
  // A bytes path is refused as any str conversion refuses a non-str.
  if (!PyUnicode_Check(p.get())) return FromPy<std::string>::convert(p.get());
  Ref bytes = Ref::steal(PyUnicode_EncodeFSDefault(p.get()));
  if (!bytes) return PythonError::fetch();
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

}  // namespace ov::py
