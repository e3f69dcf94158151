// The timing reader; what it accepts is written and read again to the same
// bytes.
#include "fuzz_support.h"
#include "serializer/versions/v0/timing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  fuzz::run_reader([&] { return SerTiming::decode(fuzz::as_view(data, size)); },
                   [](const Timing& t) {
                     std::string bytes = SerTiming::from_timing(t).encode_to_vec();
                     Timing again = fuzz::must_read(SerTiming::decode(bytes), "timing does not read back");
                     if (SerTiming::from_timing(again).encode_to_vec() != bytes) fuzz::finding("timing reads back different");
                   });
  return 0;
}
