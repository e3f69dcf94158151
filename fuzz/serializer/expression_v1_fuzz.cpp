// The expression reader of layout 1.
#include "expression_fuzz_target.h"

// Copies the raw bytes into a VersionedPayload marked V1 and reads it with
// versionize::decode_expression; every expression it accepts then goes through expression_target's
// layout-0 round trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::expression_target(ov::fuzz::as_view(data, size), [](std::string_view in, const ov::SharedEnvironment& env) {
    return ov::versionize::decode_expression(ov::VersionedPayload{std::string(in), ov::FormatVersion::V1}, env);
  });
  return 0;
}
