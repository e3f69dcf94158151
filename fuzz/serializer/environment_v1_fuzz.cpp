// The environment reader of layout 1; what it accepts is written (in layout
// 0, the only one written) and read again to the same variables.
#include "fuzz_support.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v1/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  fuzz::run_reader([&] { return decode_environment_v1(fuzz::as_view(data, size)); },
                   [](const Environment& env) {
                     std::string bytes = SerEnvironment::from_environment(env).encode_to_vec();
                     Environment again = fuzz::must_read(SerEnvironment::decode_v0(bytes), "environment does not read back");
                     if (!fuzz::same_variables(env, again)) fuzz::finding("environment reads back different");
                   });
  return 0;
}
