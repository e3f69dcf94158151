// The constraint collection reader, into an environment of eight variables;
// a collection over them is encoded and read again.
#include "core/environment/shared_environment.h"
#include "fuzz_support.h"
#include "serializer/versions/v0/constraint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::run_reader([&] {
    using namespace ov;
    static const char* kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    SharedEnvironment env = SharedEnvironment::new_empty();
    for (const char* n : kNames) (void)env.add_variable(n, Vtype::Real, std::nullopt).expect();
    auto r = SerConstraintCollection::decode(fuzz::as_view(data, size), env);
    if (!r.ok()) return;
    auto again = SerConstraintCollection::decode(SerConstraintCollection::from_collection(*r).encode_to_vec(), env);
    if (!again.ok() || again->size() != r->size()) fuzz::finding("collection does not read back");
  });
  return 0;
}
