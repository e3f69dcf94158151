// The solution reader of layout 0; what it accepts the writer takes, and it
// is written (in layout 1, the only one written) and read again to the same
// bytes.
#include "fuzz_support.h"
#include "serializer/versions/v0/solution.h"
#include "serializer/versions/v1/solution.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  fuzz::run_reader([&] { return decode_solution_v0(fuzz::as_view(data, size)); },
                   [](const Solution& s) {
                     if (Status st = SerSolution::check_writable(s); !st.ok()) {
                       fuzz::finding("the writer refuses a decoded solution", st.error().message().c_str());
                     }
                     std::string bytes = SerSolution::from_solution(s).encode_to_vec();
                     Solution again = fuzz::must_read(SerSolution::decode_v1(bytes), "solution does not read back");
                     if (SerSolution::from_solution(again).encode_to_vec() != bytes) {
                       fuzz::finding("solution reads back different");
                     }
                   });
  return 0;
}
