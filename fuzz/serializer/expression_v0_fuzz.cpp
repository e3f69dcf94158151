// The expression reader of layout 0.
#include "expression_fuzz_target.h"

// Feeds the raw bytes straight to the layout-0 expression decoder, with the eight-variable
// environment and the round-trip check that expression_target supplies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::expression_target(ov::fuzz::as_view(data, size), [](std::string_view in, const ov::SharedEnvironment& env) {
    return ov::SerExpression::decode_v0(in, env);
  });
  return 0;
}
