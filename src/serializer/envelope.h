// The two envelopes around every encoded message: `SerVersioned` (field 1
// `version`, field 2 `data`) around `SerCompressed` (field 1 `compressed`,
// field 2 `data`) around the message or its zstd frame. Writers compute the
// exact length first and allocate once. Readers are lenient: bytes that do not
// parse as an envelope are taken as they are, so blobs written without
// envelopes still decode.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "serializer/decoded.h"
#include "serializer/wire/sink.h"
#include "serializer/wire/writer.h"
#include "serializer/zstd_stream.h"

namespace ov {

enum class FormatVersion : std::uint8_t { V0 = 0, V1 = 1 };

// Payload bytes and the layout version read from the outer envelope; no
// version when the input carried no readable `SerVersioned`.
struct VersionedPayload {
  std::string payload;
  std::optional<FormatVersion> version;
};

// 0 gives V0, 1 gives V1; anything else is an internal failure.
FormatVersion check_version(std::uint32_t stored);

std::string encode_ser_compressed(bool compressed, std::string_view data);
std::string encode_ser_versioned(std::uint32_t version, std::string_view data);

// The compression step: with `compress` true, one zstd frame at `level`
// (3 when none) wrapped in a `SerCompressed` with the flag set; otherwise the
// message itself. A zstd failure is `Compression` with zstd's text.
Result<std::string> compress_payload(std::string message, std::optional<bool> compress,
                                     std::optional<std::int32_t> level);

// The most bytes a Protocol Buffers message may take (2 GiB - 1): no reader
// of such messages, ours or another, accepts more.
inline constexpr std::size_t kMaxMessageSize = 0x7FFFFFFF;
// `UnsupportedOperation` naming the size when the uncompressed blob around a
// message of `size` bytes would pass that limit; `what` names the object.
Status check_blob_size(std::string_view what, std::uint32_t version, std::size_t size);

// The whole blob of a message of `size` bytes that `write` puts into the sink
// it is given, piece by piece: refused past the size limit before anything
// is allocated; uncompressed, one buffer of the blob's exact size;
// compressed, the pieces stream through zstd, so the message is never held
// whole.
using MessageWriter = std::function<void(wire::PieceSink&)>;
Result<std::string> encode_blob(std::string_view what, std::size_t size, const MessageWriter& write,
                                std::uint32_t version, std::optional<bool> compress,
                                std::optional<std::int32_t> level);

// The whole blob of a message: compression step, then the outer envelope.
Result<std::string> encode_blob(std::string message, std::uint32_t version,
                                std::optional<bool> compress, std::optional<std::int32_t> level);

// The envelope headers of an uncompressed blob around a message of `size`
// bytes. A writer that knows its message's size writes the headers and then
// the message into one buffer, with no copy of the message.
std::size_t blob_header_size(std::uint32_t version, std::size_t size);
void write_blob_header(wire::WireWriter& w, std::uint32_t version, std::size_t size);

// Reads the outer envelope; a parse failure gives the whole input and no version.
VersionedPayload read_versioned(std::string_view input);

// Reads the inner envelope inside the payload; a parse failure leaves it as it
// came. A compressed payload is decompressed.
Decoded<VersionedPayload> read_compressed(VersionedPayload in);

// Both envelope readers in one pass over `input`: the message is copied (or
// decompressed) once, straight from the input.
Decoded<VersionedPayload> read_envelopes(std::string_view input);

// Both envelopes read and nothing decompressed: a view of the message as
// stored, or of its zstd frame when `compressed`.
struct StoredMessage {
  std::string_view data;
  bool compressed = false;
  std::optional<FormatVersion> version;
};
StoredMessage read_stored_message(std::string_view input);

// The message inside both envelopes without a copy: where it was stored
// uncompressed, a view of the input (which must outlive this); otherwise the
// decompressed bytes held here.
struct BlobPayload {
  std::string decompressed;
  std::string_view stored;
  bool compressed = false;
  std::optional<FormatVersion> version;

  std::string_view bytes() const { return compressed ? std::string_view(decompressed) : stored; }
};
Decoded<BlobPayload> read_envelopes_in_place(std::string_view input);

}  // namespace ov
