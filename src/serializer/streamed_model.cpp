// The two passes of a streamed model decode: the copy without left sides
// (streamed_copy.h, by the model's field tables), then the one model reader
// over it, fed each left side from a second decompression.
#include "serializer/streamed_model.h"

#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "error/internal_failure.h"
#include "serializer/model.h"
#include "serializer/streamed_copy.h"
#include "serializer/zstd_stream.h"

namespace ov {
namespace {

// The key of the objective record, which every writer puts first.
constexpr std::uint64_t kObjectiveKey = wire::make_key(
    wire::field_number(serializer_detail::model_fields<serializer_detail::ModelBytes>(), "objective"),
    wire::WireType::LengthDelimited);

// Pieces small enough that a look at the first key and length decompresses
// no more than zstd's first block.
constexpr std::size_t kPeekWindow = 32;

// The frame decompressed whole and the message read at once.
Decoded<Model> decode_whole(std::string_view frame, std::size_t cap) {
  OV_DECODED_TRY(const std::string message, zstd_decompress(frame, cap));
  return SerModel::decode(message);
}

}  // namespace

Decoded<Model> decode_model_frame(std::string_view frame, std::size_t cap, std::size_t window) {
  StreamedCopy copy;
  {
    ZstdStream z(frame, cap, window);
    StreamBytes in(z);
    copy = copy_message(in, serializer_detail::model_fields<serializer_detail::ModelBytes>());
    // Whatever is left is drained, so a failure anywhere in the frame ends
    // the decoding before anything is read, as it does decompressed whole.
    if (!std::move(z).finish().ok()) {
      // zstd words some failures by the room it was given (a frame that
      // lies about its size, decompressed in one go or in pieces), so a
      // frame that fails is read as it always was, for its very text. Only
      // broken frames pay for it.
      return decode_whole(frame, cap);
    }
  }
  // The second pass: each left side the reader asks for, in order, read
  // from a fresh decompression of the same frame; the ones the copy kept
  // (after a part it copied as it stood) from the copy.
  ZstdStream z(frame, cap, window);
  StreamBytes in(z);
  std::string side;
  const SideSource sides = [&](std::string_view stored) -> std::string_view {
    const HeldRecord* at = copy.find(stored);
    if (at == nullptr) return stored;
    if (in.offset() > at->offset) fail("left sides asked for out of order");
    in.take(at->offset - in.offset(), nullptr);
    // The side's very size, which the first pass read whole from the same
    // frame: grown by appending, its buffer would end up to twice as large
    // and hold both while it moves. A larger buffer replaces the last one
    // rather than joining it.
    if (side.capacity() < at->size) {
      side = std::string();
      side.reserve(static_cast<std::size_t>(at->size));
    }
    side.clear();
    if (in.take(at->size, &side) != at->size) fail("the second decompression ended early");
    return side;
  };
  return SerModel::decode(copy.message, &sides);
}

bool streams_model_frame(std::string_view frame, std::size_t stream_above) {
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN) return true;
  if (declared == ZSTD_CONTENTSIZE_ERROR || declared <= stream_above) return false;
  // The first key and length, from the first zstd block alone.
  ZstdStream z(frame, kDecompressionCap, kPeekWindow);
  StreamBytes in(z);
  std::string unused;
  streamed_detail::Scope s{in, std::numeric_limits<std::uint64_t>::max(), unused};
  std::string raw;
  std::uint64_t key = 0;
  std::uint64_t length = 0;
  if (!s.varint(raw, key) || key != kObjectiveKey || !s.varint(raw, length)) return true;
  return declared - std::min<unsigned long long>(length, declared) > stream_above;
}

Decoded<Model> decode_model_blob(std::string_view blob, std::size_t stream_above) {
  const StoredMessage stored = read_stored_message(blob);
  if (!stored.compressed) return SerModel::decode(stored.data);
  return streams_model_frame(stored.data, stream_above) ? decode_model_frame(stored.data)
                                                        : decode_whole(stored.data, kDecompressionCap);
}

}  // namespace ov
