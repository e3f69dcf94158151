// Generated messages of arbitrary sizes, exact powers of two and their
// neighbours among them, compressed into a blob and read back whole: the
// decompressor's buffer grows by doubling, so these sizes meet its edges.
#include <variant>

#include "fuzz_support.h"
#include "serializer/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::quiet_failures();
  if (size < 4) return 0;
  constexpr std::size_t kMaxMessage = std::size_t{1} << 23;
  std::size_t n = 0;
  if (data[0] & 1) {
    // 2^k + d, k up to 23, d from -2 to 2.
    const std::size_t k = data[1] % 24;
    const int d = static_cast<int>(data[2] % 5) - 2;
    n = static_cast<std::size_t>(std::max<long long>(0, static_cast<long long>(std::size_t{1} << k) + d));
  } else {
    n = (static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8 |
         static_cast<std::size_t>(data[3]) << 16) % kMaxMessage;
  }
  const int level = 1 + (data[0] >> 1) % 4;
  const std::uint32_t version = (data[0] >> 3) & 1;
  // The rest of the input, repeated, makes the content: from one repeated
  // byte to data that hardly compresses.
  std::string_view pattern = ov::fuzz::as_view(data + 4, size - 4);
  std::string message(n, 'a');
  if (!pattern.empty()) {
    for (std::size_t i = 0; i < n; ++i) message[i] = pattern[(i * 7 + i / pattern.size()) % pattern.size()];
  }
  try {
    std::string blob = ov::encode_blob(message, version, true, level).value();
    auto back = ov::read_envelopes(blob);
    if (const ov::DecompressionError* e = back.decompression_error()) ov::fuzz::finding("own blob does not decompress", e->text.c_str());
    const ov::VersionedPayload* p = &*back;
    if (p->payload != message) ov::fuzz::finding("own blob unwraps to another message");
  } catch (const ov::InternalFailure& f) {
    ov::fuzz::finding("internal failure on a message of our own", f.what());
  }
  return 0;
}
