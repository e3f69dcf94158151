// The constraint collection decoding, into an environment of eight
// variables, which refuses ids the environment lacks; every collection it
// accepts is written and read again to the same constraints.
#include "expression_fuzz_target.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/constraint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  const SharedEnvironment& env = fuzz::eight_variables();
  auto decode = [&](std::string_view in) {
    return versionize::decode_constraint_collection(VersionedPayload{std::string(in), std::nullopt}, env);
  };
  fuzz::run_reader([&] { return decode(fuzz::as_view(data, size)); },
                   [&](const ConstraintCollection& cc) {
                     std::string bytes = CollectionWriter::make(cc, ExpressionForm::Message).expect().encode_to_vec();
                     ConstraintCollection again =
                         fuzz::must_read(decode(bytes), "collection does not read back");
                     if (!fuzz::same_constraints(cc, again)) fuzz::finding("collection reads back different");
                   });
  return 0;
}
