// The envelope readers and bounded zstd decompression; what they unwrap is
// wrapped again (compressed and not) and unwraps to the same payload.
#include <variant>

#include "fuzz_support.h"
#include "serializer/envelope.h"

namespace {

// A small cap keeps a decompression bomb within the fuzzer's memory.
constexpr std::size_t kCap = std::size_t{1} << 24;

void check_rewrap(const std::string& payload, std::uint32_t version) {
  for (bool compress : {false, true}) {
    std::string blob = ov::encode_blob(payload, version, compress, 1).value();
    auto back = ov::read_envelopes(blob);
    if (const ov::DecompressionError* e = back.decompression_error()) ov::fuzz::finding("own blob does not decompress", e->text.c_str());
    const ov::VersionedPayload* p = &*back;
    if (p->payload != payload) ov::fuzz::finding("own blob unwraps to another payload");
    if (p->version.value_or(ov::FormatVersion::V0) != static_cast<ov::FormatVersion>(version)) {
      ov::fuzz::finding("own blob unwraps to another version");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::quiet_failures();
  auto input = ov::fuzz::as_view(data, size);
  ov::VersionedPayload p;
  try {
    p = ov::read_versioned(input);
  } catch (const ov::InputFailure&) {
    return 0;  // an unknown version
  } catch (const ov::InternalFailure& f) {
    ov::fuzz::finding("internal failure that the format does not prescribe", f.what());
  }
  try {
    const auto version = static_cast<std::uint32_t>(p.version.value_or(ov::FormatVersion::V0));
    check_rewrap(p.payload, version);
    for (std::string_view frame : {std::string_view(p.payload), input}) {
      auto out = ov::zstd_decompress(frame, kCap);
      if (out.ok()) check_rewrap(*out, version);
    }
  } catch (const ov::InternalFailure& f) {
    ov::fuzz::finding("internal failure on data the reader accepted", f.what());
  }
  return 0;
}
