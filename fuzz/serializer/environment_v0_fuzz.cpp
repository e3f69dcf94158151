// The environment reader of layout 0; what it accepts is written and read
// again to the same variables.
#include "fuzz_support.h"
#include "serializer/versions/v0/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  fuzz::run_reader([&] { return SerEnvironment::decode_v0(fuzz::as_view(data, size)); },
                   [](const Environment& env) {
                     std::string bytes = SerEnvironment::from_environment(env).encode_to_vec();
                     Environment again = fuzz::must_read(SerEnvironment::decode_v0(bytes), "environment does not read back");
                     if (!fuzz::same_variables(env, again)) fuzz::finding("environment reads back different");
                   });
  return 0;
}
