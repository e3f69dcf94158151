/*
 * Binds LP reading and writing to Python as the two static methods of `PyLpTranslator`, both
 * instantiated from the shared `text_to_ov` and `text_from_ov` templates. `to_ov` gives the
 * template a file reader and `read_str`, and the template chooses between them for each argument.
 * `from_ov` gives it `write`, which either returns the text or writes it to the path.
 */
#include "python/translate/py_lp_translator.h"

#include "python/binding/members.h"
#include "python/translate/text_translator.h"
#include "translate/model/lp/lp.h"

namespace ov::py {
namespace {

// A char array with linkage, because a string literal cannot be a template argument of
// `text_to_ov`.
constexpr char kInputName[] = "PyLpTranslatorToOvInput";

// A str's text is the user's own: with no header at all, it is most likely a
// mistyped file name.
Result<Model> read_str(std::string text) { return lp::read_model_owned(std::move(text), lp::Origin::Str); }
// Matches the signature that `text_from_ov` expects; an empty `path` makes `lp::write_model`
// return the text, while a given path gives an empty result.
Result<std::optional<std::string>> write(const Model& m, const std::optional<std::string>& path) {
  return lp::write_model(m, path);
}

constexpr const char* kToOvDoc =
    "Read a model from LP text.\n\n"
    "The variables are created in the order of their names compared byte by byte (x10 before\n"
    "x2, B before a). That order is the default column order of `PySolution.from_arrays` and\n"
    "`PySolution.from_counts` and the row order of `PyQuboTranslator.from_ov`: hand values from\n"
    "a solver over by name.\n\n"
    "The dialect is the one `from_ov` writes. Names begin with an ASCII letter and go on with\n"
    "ASCII letters, digits and \"_\" (outside expressions also \",\", \"(\" and \")\"). A bound names\n"
    "its variable first or between two numbers (x <= 4, -1 <= y <= 2). Refused with an error:\n"
    "other names, a bound such as 1 <= x, ranged constraints (-5 <= x + y <= 5), a number before\n"
    "a constraint's expression (3 >= x), semi-continuous and SOS sections that are not empty, and\n"
    "a second objective. Nothing after End is read. A comment line \"\\ Problem name: NAME\"\n"
    "names the model; without one it is \"unnamed\".\n\n"
    "Parameters\n----------\nfile : str or path-like\n"
    "    The path of an LP file; a str that names no file is read as the text itself, so an\n"
    "    empty or blank str gives an empty model.\n\n"
    "Returns\n-------\nPyModel\n    A new model in a new environment.\n\n"
    "Raises\n------\nPyTranslationError\n    If the text is not valid LP.\n"
    "PyCompressionError\n"
    "    If the file cannot be read: a path-like that names no file, a directory, or a file that\n"
    "    is not UTF-8.";
constexpr const char* kFromOvDoc =
    "Write a model as LP text.\n\n"
    "Parameters\n----------\nmodel : PyModel\n    The model to write.\n"
    "filepath : str or path-like, optional\n    Where to write the text.\n\n"
    "Returns\n-------\nstr or None\n    The text, or None when it was written to `filepath`.\n\n"
    "Raises\n------\nPyTranslationError\n"
    "    If the model cannot be written as LP or the file cannot be written.";

using M = Members<PyLpTranslator>;
// The template reads from a file for a path, and through `read_str` for a str that names no file,
// so an empty or blank str gives an empty model.
const MemberDef kMembers[] = {
    M::static_method<"to_ov(file)", &text_to_ov<kInputName, &lp::read_model_file, &read_str>>(kToOvDoc),
    M::static_method<"from_ov(model, filepath=None)", &text_from_ov<&write>>(kFromOvDoc),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

// Not subclassable and without a constructor; only the two static methods are reachable.
OV_CLASS(PyLpTranslator, kNotSubclassable, "Reads and writes models in the LP file format.", kBlock);

}  // namespace ov::py
