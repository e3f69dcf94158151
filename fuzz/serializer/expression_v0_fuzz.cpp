// The expression reader of layout 0, into an environment of eight
// variables; an expression over them is encoded and read again.
#include "core/environment/shared_environment.h"
#include "fuzz_support.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/versions/v0/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::run_reader([&] {
    using namespace ov;
    static const char* kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    SharedEnvironment env = SharedEnvironment::new_empty();
    for (const char* n : kNames) (void)env.add_variable(n, Vtype::Real, std::nullopt).expect();
    auto in = fuzz::as_view(data, size);
    auto r = SerExpression::decode_v0(in, env);
    if (!r.ok()) return;
    // Ids beyond the environment's make the writer fail by design.
    std::string bytes = SerExpression::encode_nested(*r);
    if (!SerExpression::decode_v0(bytes, env).ok()) fuzz::finding("expression does not read back");
  });
  return 0;
}
