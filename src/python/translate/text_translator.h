// What `PyLpTranslator` and `PyMpsTranslator` share: the `file` argument of
// `to_ov` (a str, or a path-like object), the `filepath` argument of
// `from_ov`, and the two bodies, which differ only in the reader and writer
// they call.
//
// A str names a file when the operating system knows an entry by that name;
// otherwise it is the text itself. Nothing else about the str is examined.
#pragma once

#include <sys/stat.h>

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

// The `filepath` of `from_ov`.
struct PathArg {
  std::string path;
  static PyResult<PathArg> from_py(PyObject* o) {
    OV_PY_TRY(std::string p, fs_path(o));
    return PathArg{std::move(p)};
  }
};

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

// The text `to_ov` reads: a path's file, a str naming an existing entry, or
// the str itself.
template <const char* kName>
PyResult<std::string> source_text(ToOvInput<kName> in) {
  if (!in.is_path) {
    struct stat st;
    const bool names_entry =
        !in.value.empty() && in.value.find('\0') == std::string::npos && ::stat(in.value.c_str(), &st) == 0;
    if (!names_entry) return std::move(in.value);
  }
  return raise_error(translate::read_text_file(in.value));
}

// `to_ov(file)`: the text read by `read` into a new model.
template <const char* kName, auto read>
PyResult<NewObject<PyModel>> text_to_ov(ToOvInput<kName> file) {
  OV_PY_TRY(std::string text, source_text(std::move(file)));
  OV_PY_TRY(Model m, raise_error(read(std::move(text))));
  return NewObject<PyModel>{PyModel::share_model(std::move(m))};
}

// `from_ov(model, filepath=None)`: the text of the model's copy, or None
// once it is written to the file.
template <auto write>
PyResult<std::optional<std::string>> text_from_ov(ModelHandles model, std::optional<PathArg> filepath) {
  std::optional<std::string> path;
  if (filepath) path = std::move(filepath->path);
  auto guard = model.model.read();
  return raise_error(write(*guard, path));
}

}  // namespace ov::py
