// The streamed model decode against the whole-record one: the input, after
// one control byte, is a model message, compressed and then perhaps cut or
// changed; both decodes must end alike (the same model, the same error or
// failure text, the same decompression failure). The control byte picks the
// size of the decompressed pieces and what is done to the frame.
#include <optional>
#include <regex>
#include <variant>

#include "fuzz_support.h"
#include "serializer/model.h"
#include "serializer/streamed_model.h"

namespace {

// A small cap keeps a decompression bomb within the fuzzer's memory.
constexpr std::size_t kCap = std::size_t{1} << 24;

struct Outcome {
  std::string text;  // the failure's, or empty for a model
  std::optional<ov::Model> model;
};

// A generated constraint name draws from a process-wide counter, so each
// decode names an unnamed constraint anew: its number is left out.
std::string without_generated_numbers(const std::string& text) {
  static const std::regex generated("'c[0-9]+'");
  return std::regex_replace(text, generated, "'c#'");
}

template <class Decode>
Outcome outcome(Decode&& decode) {
  try {
    ov::Decoded<ov::Model> m = decode();
    if (m.ok()) return {"", std::move(m).value()};
    if (const ov::DecompressionError* e = m.decompression_error()) return {"decompression: " + e->text, std::nullopt};
    return {"error: " + std::get<ov::Error>(std::move(m).failure()).message(), std::nullopt};
  } catch (const ov::InputFailure& f) {
    return {std::string("failure: ") + f.what(), std::nullopt};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  fuzz::quiet_failures();
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  const std::string message(fuzz::as_view(data + 1, size - 1));
  std::string frame;
  try {
    const std::string blob = encode_blob(message, 0, true, 1).value();
    frame = std::string(read_stored_message(blob).data);
  } catch (const InternalFailure& f) {
    fuzz::finding("internal failure writing a blob", f.what());
  }
  // Bits 0-1: how the frame is changed; 2-3: the piece size; 4-7: where.
  const std::size_t where = frame.empty() ? 0 : (control >> 4) * frame.size() / 16;
  switch (control & 3) {
    case 1: frame.resize(where); break;
    case 2:
      if (!frame.empty()) frame[where] = static_cast<char>(frame[where] ^ 0x21);
      break;
    case 3: frame += "trailing"; break;
    default: break;
  }
  const std::size_t window = std::size_t{1} << ((control >> 2) & 3) * 3;  // 1, 8, 64 or 512
  try {
    Outcome whole = outcome([&]() -> Decoded<Model> {
      auto bytes = zstd_decompress(frame, kCap);
      if (!bytes.ok()) return std::move(bytes).failure();
      return SerModel::decode(*bytes);
    });
    Outcome streamed = outcome([&] { return decode_model_frame(frame, kCap, window); });
    if (without_generated_numbers(whole.text) != without_generated_numbers(streamed.text)) {
      fuzz::finding("the two decodes fail differently", streamed.text.c_str());
    }
    if (whole.model.has_value() != streamed.model.has_value() ||
        (whole.model && !fuzz::same_model(*whole.model, *streamed.model, true))) {
      fuzz::finding("the two decodes give different models");
    }
  } catch (const InternalFailure& f) {
    fuzz::finding("internal failure that the format does not prescribe", f.what());
  }
  return 0;
}
