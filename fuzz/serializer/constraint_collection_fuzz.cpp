// The constraint collection reader, into an environment of eight variables;
// a collection over them is written and read again to the same constraints.
#include "expression_fuzz_target.h"
#include "serializer/versions/v0/constraint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  const SharedEnvironment& env = fuzz::eight_variables();
  fuzz::run_reader([&] { return SerConstraintCollection::decode(fuzz::as_view(data, size), env); },
                   [&](const ConstraintCollection& cc) {
                     for (const auto& e : cc) {
                       if (!fuzz::writable(e.value.lhs())) return;
                     }
                     std::string bytes = SerConstraintCollection::from_collection(cc).encode_to_vec();
                     ConstraintCollection again =
                         fuzz::must_read(SerConstraintCollection::decode(bytes, env), "collection does not read back");
                     if (!fuzz::same_constraints(cc, again)) fuzz::finding("collection reads back different");
                   });
  return 0;
}
