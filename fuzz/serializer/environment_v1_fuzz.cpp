// The environment v1 reader; a decoded object is encoded again.
#include "fuzz_support.h"
#include "serializer/versions/v1/environment.h"
#include "serializer/versionize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::run_reader([&] {
    using namespace ov;
    auto in = fuzz::as_view(data, size);
    auto r = decode_environment_v1(in);
    if (r.ok()) ov::fuzz::reencode(*r);
  });
  return 0;
}
