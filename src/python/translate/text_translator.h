// What `PyLpTranslator` and `PyMpsTranslator` share: the `file` argument of
// `to_ov` (a str, or a path-like object), the `filepath` argument of
// `from_ov`, and the two bodies, which differ only in the reader and writer
// they call.
//
// A str names a file when the operating system knows an entry by that name;
// otherwise it is the text itself. Nothing else about the str is examined.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "python/binding/binding.h"
#include "python/binding/core_result.h"
#include "python/binding/union_param.h"
#include "python/model/py_model.h"
#include "translate/model/text_file.h"

namespace ov::py {

// A path through Python's path protocol: the result must be a str, encoded
// with the file-system encoding.
PyResult<std::string> fs_path(PyObject* o);

// The `file` of `to_ov`: `Str` (the text, or a path it names) or `Buf` (a
// path), tried in that order. `kName` is the enumeration's name in errors.
template <const char* kName>
struct ToOvInput {
  bool is_path = false;
  std::string value;

  static PyResult<ToOvInput> from_py(PyObject* o) {
    static constexpr std::array<const char*, 2> kVariants{"Str", "Buf"};
    return extract_union<ToOvInput>(
        o, kName, kVariants,
        [](PyObject* x) -> PyResult<ToOvInput> {
          OV_PY_TRY(std::string s, FromPy<std::string>::convert(x));
          return ToOvInput{false, std::move(s)};
        },
        [](PyObject* x) -> PyResult<ToOvInput> {
          OV_PY_TRY(std::string p, fs_path(x));
          return ToOvInput{true, std::move(p)};
        });
  }
};

// `to_ov(file)`: a new model read by `read_file` from the file a path or a
// str names (a reader that never holds the file whole), or else by
// `read_str` from the str's own text.
template <const char* kName, auto read_file, auto read_str>
PyResult<NewObject<PyModel>> text_to_ov(ToOvInput<kName> file) {
  // One look at the path: it decides whether a str names a file (an empty
  // str or one holding a NUL names none), and the reader is handed what it
  // found, so that it need not look again.
  const translate::PathEntry entry = translate::look_up_path(file.value);
  const bool is_file = file.is_path || entry.error == 0;
  Result<Model> read = is_file ? read_file(file.value, &entry) : read_str(std::move(file.value));
  OV_PY_TRY(Model m, raise_error(std::move(read)));
  return NewObject<PyModel>{PyModel::share_model(std::move(m))};
}

// The `filepath` of `from_ov`, converted by the body rather than by the
// binding: a path-like object's `__fspath__` is Python code, which may change
// the model, so the body must know whether converting it can run any.
struct PathObject {
  Ref object;  // null when not given
  static constexpr bool kAcceptsAbsent = true;
  static PyResult<PathObject> from_py(PyObject* o) { return PathObject{o ? Ref::borrow(o) : Ref()}; }

  // None, absent, or a str: converted without running Python code.
  bool converts_in_place() const {
    return !object || object.get() == Py_None || PyUnicode_CheckExact(object.get());
  }
  // The path, or none; a refused object fails as its argument would.
  PyResult<std::optional<std::string>> path() const {
    if (!object || object.get() == Py_None) return std::optional<std::string>();
    PyResult<std::string> p = fs_path(object.get());
    if (!p.ok()) return argument_error("filepath", std::move(p).error());
    return std::optional<std::string>(std::move(p).value());
  }
};

// `from_ov(model, filepath=None)`: the model's text, or None once it is
// written to the file. The model is read in place under its read lock when
// no Python code can run between taking the argument and writing (only core
// code runs under the lock, and an error is raised after it is released);
// with a path-like `filepath`, whose conversion runs Python code, a copy
// taken first is written, so the text is the model as it was passed.
template <auto write>
PyResult<std::optional<std::string>> text_from_ov(ModelInPlace model, PathObject filepath) {
  if (filepath.converts_in_place()) {
    OV_PY_TRY(std::optional<std::string> path, filepath.path());
    Result<std::optional<std::string>> text = [&] {
      auto guard = model.model.read();
      return write(*guard, path);
    }();
    return raise_error(std::move(text));
  }
  const Model copy = model.model.read()->clone();
  OV_PY_TRY(std::optional<std::string> path, filepath.path());
  return raise_error(write(copy, path));
}

}  // namespace ov::py
