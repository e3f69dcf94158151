#include "python/translate/py_lp_translator.h"

#include "python/binding/members.h"
#include "python/translate/text_translator.h"
#include "translate/model/lp/lp.h"

namespace ov::py {
namespace {

constexpr char kInputName[] = "PyLpTranslatorToOvInput";
using Input = ToOvInput<kInputName>;

Result<Model> read(std::string text, bool str_text) {
  return lp::read_model_owned(std::move(text), str_text ? lp::Origin::Str : lp::Origin::File);
}
Result<std::optional<std::string>> write(const Model& m, const std::optional<std::string>& path) {
  return lp::write_model(m, path);
}

using M = Members<PyLpTranslator>;
const MemberDef kMembers[] = {
    M::static_method<"to_ov(file)", &text_to_ov<kInputName, &read>>(),
    M::static_method<"from_ov(model, filepath=None)", &text_from_ov<&write>>(),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyLpTranslator, kNotSubclassable, kBlock);

}  // namespace ov::py
