#include "python/translate/py_mps_translator.h"

#include "python/binding/members.h"
#include "python/translate/text_translator.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"

namespace ov::py {
namespace {

constexpr char kInputName[] = "PyMpsTranslatorToOvInput";
using Input = ToOvInput<kInputName>;

Result<Model> read(std::string text) { return mps::read_model(std::move(text)); }
Result<std::optional<std::string>> write(const Model& m, const std::optional<std::string>& path) {
  return mps::write_model(m, path);
}

using M = Members<PyMpsTranslator>;
const MemberDef kMembers[] = {
    M::static_method<"to_ov(file)", &text_to_ov<kInputName, &read>>(),
    M::static_method<"from_ov(model, filepath=None)", &text_from_ov<&write>>(),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyMpsTranslator, kNotSubclassable, nullptr, kBlock);

}  // namespace ov::py
