/*
 * Binds MPS reading and writing to Python as the two static methods of `PyMpsTranslator`,
 * instantiated from the same `text_to_ov` and `text_from_ov` templates as the LP translator.
 * Unlike LP, a str's text goes straight to `mps::read_model` with no wrapper, and there an empty
 * text is an error. Writing goes through `write`, which returns the text or writes it to the path.
 */
#include "python/translate/py_mps_translator.h"

#include "python/binding/members.h"
#include "python/translate/text_translator.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"

namespace ov::py {
namespace {

// Needs linkage to serve as a template argument; it is distinct from the LP translator's name.
constexpr char kInputName[] = "PyMpsTranslatorToOvInput";

// Gives `mps::write_model` the signature `text_from_ov` expects; an empty `path` asks for the text
// instead of a file.
Result<std::optional<std::string>> write(const Model& m, const std::optional<std::string>& path) {
  return mps::write_model(m, path);
}

constexpr const char* kToOvDoc =
    "Read a model from MPS text.\n\n"
    "The variables are created in the order of their names compared byte by byte (x10 before\n"
    "x2, B before a). That order is the default column order of `PySolution.from_arrays` and\n"
    "`PySolution.from_counts` and the row order of `PyQuboTranslator.from_ov`: hand values from\n"
    "a solver over by name.\n\n"
    "The dialect is the one `from_ov` writes. Names are single fields (no blanks) that begin with\n"
    "an ASCII letter and go on with ASCII letters, digits, \"_\", \",\", \"(\" and \")\". A RANGES or\n"
    "SOS section and an SC (semi-continuous) bound are refused with an error. The first N row is\n"
    "the objective; other N rows are dropped. Nothing after ENDATA is read. The NAME line names\n"
    "the model; without one it is \"unnamed\".\n\n"
    "Parameters\n----------\nfile : str or path-like\n"
    "    The path of an MPS file; a str that names no file is read as the text itself.\n\n"
    "Returns\n-------\nPyModel\n    A new model in a new environment.\n\n"
    "Raises\n------\nPyTranslationError\n    If the text is not valid MPS (an empty text is not).\n"
    "PyCompressionError\n"
    "    If the file cannot be read: a path-like that names no file, a directory, or a file that\n"
    "    is not UTF-8.";
constexpr const char* kFromOvDoc =
    "Write a model as MPS text.\n\n"
    "Parameters\n----------\nmodel : PyModel\n    The model to write.\n"
    "filepath : str or path-like, optional\n    Where to write the text.\n\n"
    "Returns\n-------\nstr or None\n    The text, or None when it was written to `filepath`.\n\n"
    "Raises\n------\nPyTranslationError\n"
    "    If the model cannot be written as MPS or the file cannot be written.";

using M = Members<PyMpsTranslator>;
// `mps::read_model` is used directly for a str that names no file, and `mps::read_model_file` for
// a path.
const MemberDef kMembers[] = {
    M::static_method<"to_ov(file)", &text_to_ov<kInputName, &mps::read_model_file, &mps::read_model>>(kToOvDoc),
    M::static_method<"from_ov(model, filepath=None)", &text_from_ov<&write>>(kFromOvDoc),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyMpsTranslator, kNotSubclassable, "Reads and writes models in the MPS file format.", kBlock);

}  // namespace ov::py
