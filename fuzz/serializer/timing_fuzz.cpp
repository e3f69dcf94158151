// The timing reader; a decoded object is encoded again.
#include "fuzz_support.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/versionize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::run_reader([&] {
    using namespace ov;
    auto in = fuzz::as_view(data, size);
    auto r = SerTiming::decode(in);
    if (r.ok()) ov::fuzz::reencode(*r);
  });
  return 0;
}
