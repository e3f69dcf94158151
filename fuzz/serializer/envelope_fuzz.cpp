// The envelope readers and bounded zstd decompression.
#include "fuzz_support.h"
#include "serializer/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::run_reader([&] {
    auto input = ov::fuzz::as_view(data, size);
    ov::VersionedPayload p = ov::read_versioned(input);
    // A small cap keeps a decompression bomb within the fuzzer's memory.
    (void)ov::zstd_decompress(p.payload, std::size_t{1} << 24);
    (void)ov::zstd_decompress(input, std::size_t{1} << 24);
  });
  return 0;
}
