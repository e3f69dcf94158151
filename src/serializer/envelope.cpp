/*
 * Builds and parses the two nested envelopes around an encoded message. Writers either wrap whole
 * strings, or stream the message into one buffer of exact size, or compress it through zstd into a
 * buffer with spare room in front. In the compressed case, `wrap_frame` writes both headers into
 * that room once the frame's length is known. Readers take the outer envelope's version, then the
 * inner one's compressed flag, and keep the raw bytes at any level that does not parse.
 */
#include "serializer/envelope.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "error/internal_failure.h"
#include "serializer/wire/fields.h"

namespace ov {
namespace {

// The two fields of an envelope: field 1 a varint (the version, or the
// compressed flag), field 2 bytes (the last occurrence wins). Unknown fields
// are skipped; any malformed input fails.
struct Envelope {
  std::uint64_t field1 = 0;
  std::string_view field2;
};

// One field table serves `parse_envelope` and `envelope`, so reading and writing use the same
// field numbers and wire types.
constexpr auto kEnvelopeFields = std::tuple{wire::varint<Envelope>(1, "field1", &Envelope::field1),
                                            wire::bytes<Envelope>(2, "field2", &Envelope::field2)};

bool parse_envelope(std::string_view in, Envelope& out) {
  wire::WireReader r(in);
  return wire::read_fields(r, "Envelope", kEnvelopeFields, out);
}

std::string envelope(std::uint64_t field1, std::string_view data) {
  return wire::encode_message(kEnvelopeFields, Envelope{field1, data});
}

struct CctxDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// One zstd frame of `message` at `level`, written after `headroom` unused
// bytes, so that the envelope headers can go in front of it without a copy.
Result<std::string> zstd_compress(std::string_view message, int level, std::size_t headroom = 0) {
  std::unique_ptr<ZSTD_CCtx, CctxDeleter> cctx(ZSTD_createCCtx());
  // A context that cannot be allocated is reported as `std::bad_alloc`, as a failed `new` would
  // be.
  if (!cctx) throw std::bad_alloc();
  std::size_t r = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(r)) return error_from_io(ZSTD_getErrorName(r));
  std::string out;
  out.resize(headroom + ZSTD_compressBound(message.size()));
  ZSTD_outBuffer output{out.data() + headroom, out.size() - headroom, 0};
  ZSTD_inBuffer input{message.data(), message.size(), 0};
  while (true) {
    // With `ZSTD_e_end` the result counts the bytes still to flush; 0 means the frame is complete.
    r = ZSTD_compressStream2(cctx.get(), &output, &input, ZSTD_e_end);
    if (ZSTD_isError(r)) return error_from_io(ZSTD_getErrorName(r));
    if (r == 0) break;
    // Resizing may move the buffer, so `dst` and `size` are re-pointed; `pos` keeps what was
    // already written.
    out.resize(out.size() * 2);
    output.dst = out.data() + headroom;
    output.size = out.size() - headroom;
  }
  out.resize(headroom + output.pos);
  return out;
}

// Compresses the pieces of a message of a known size into one zstd frame,
// written after `headroom` unused bytes. The size is pledged up front, so the
// frame is the one a single call over the whole message gives.
class ZstdSink final : public wire::StreamSink {
 public:
  // A parameter failure is kept in `failed_`, not thrown; `run` then does nothing and `finish`
  // returns it.
  ZstdSink(int level, std::size_t size, std::size_t headroom) : cctx_(ZSTD_createCCtx()), headroom_(headroom) {
    if (!cctx_) throw std::bad_alloc();
    std::size_t r = ZSTD_CCtx_setParameter(cctx_.get(), ZSTD_c_compressionLevel, level);
    // If the pieces fed in do not add up to the pledged size, zstd fails when the frame ends.
    if (!ZSTD_isError(r)) r = ZSTD_CCtx_setPledgedSrcSize(cctx_.get(), size);
    if (ZSTD_isError(r)) failed_ = ZSTD_getErrorName(r);
    out_.resize(headroom + ZSTD_CStreamOutSize());
  }
  // The frame behind its headroom, or zstd's failure.
  Result<std::string> finish() && {
    ZSTD_inBuffer none{nullptr, 0, 0};
    run(none, ZSTD_e_end);
    if (failed_ != nullptr) return error_from_io(failed_);
    out_.resize(headroom_ + pos_);
    return std::move(out_);
  }

 private:
  void take(std::string_view piece) override {
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    run(in, ZSTD_e_continue);
  }
  // Feeds `in` until zstd has taken all of it (and, at the end, flushed
  // everything), growing the output as it fills.
  void run(ZSTD_inBuffer& in, ZSTD_EndDirective mode) {
    while (failed_ == nullptr) {
      // At least one recommended output chunk is kept free before each call, doubling the buffer
      // when needed.
      if (out_.size() - headroom_ - pos_ < ZSTD_CStreamOutSize()) out_.resize(out_.size() * 2);
      ZSTD_outBuffer output{out_.data() + headroom_, out_.size() - headroom_, pos_};
      const std::size_t r = ZSTD_compressStream2(cctx_.get(), &output, &in, mode);
      pos_ = output.pos;
      if (ZSTD_isError(r)) {
        failed_ = ZSTD_getErrorName(r);
      } else if (mode == ZSTD_e_end ? r == 0 : in.pos == in.size) {
        return;
      }
    }
  }

  std::unique_ptr<ZSTD_CCtx, CctxDeleter> cctx_;
  std::string out_;
  std::size_t headroom_;
  std::size_t pos_ = 0;
  const char* failed_ = nullptr;
};

// Room for both envelope headers in front of a zstd frame.
constexpr std::size_t kHeadroom = 32;

// Writes both headers in front of the frame behind `kHeadroom` bytes of
// `out` and drops the room they leave unused.
std::string wrap_frame(std::string out, std::uint32_t version) {
  // `header` is every byte before the frame: the version field, the outer field 2's key and
  // length, the 2-byte compressed flag, and the inner field 2's key and length (a `record_size`
  // minus its payload). With one-byte keys and lengths, version 1 and a 100-byte frame: inner = 2
  // + 102 = 104, header = 2 + 2 + 2 + 2 = 8.
  const std::size_t frame = out.size() - kHeadroom;
  const std::size_t inner = 2 + wire::record_size(2, frame);
  const std::size_t header = wire::varint_field_size(1, version) + wire::record_size(2, inner) - inner + 2 +
                             (wire::record_size(2, frame) - frame);
  wire::WireWriter w(header);
  w.varint_field(1, version);
  w.key(2, wire::WireType::LengthDelimited);
  w.varint(inner);
  w.varint_field(1, 1);
  w.key(2, wire::WireType::LengthDelimited);
  w.varint(frame);
  const std::string head = std::move(w).finish();
  // The head is placed to end exactly where the frame starts, then the unused front is erased; 32
  // bytes cover the largest head: 6 for the version field, 11 for each key and length, and 2 for
  // the flag.
  std::memcpy(out.data() + kHeadroom - header, head.data(), header);
  out.erase(0, kHeadroom - header);
  return out;
}

}  // namespace

FormatVersion check_version(std::uint32_t stored) {
  if (stored == 0) return FormatVersion::V0;
  if (stored == 1) return FormatVersion::V1;
  fail_input("unkown version");
}

std::string encode_ser_compressed(bool compressed, std::string_view data) {
  return envelope(compressed ? 1 : 0, data);
}

std::string encode_ser_versioned(std::uint32_t version, std::string_view data) {
  return envelope(version, data);
}

Result<std::string> compress_payload(std::string message, std::optional<bool> compress,
                                     std::optional<std::int32_t> level) {
  if (compress.value_or(false)) {
    OV_TRY(std::string frame, zstd_compress(message, level.value_or(3)));
    // The uncompressed message is freed before the frame is copied into its envelope, lowering
    // peak memory.
    message = std::string();
    return encode_ser_compressed(true, frame);
  }
  return encode_ser_compressed(false, message);
}

Status check_blob_size(std::string_view what, std::uint32_t version, std::size_t size) {
  // The limit applies to the uncompressed blob even when it will be compressed: with an 8-byte
  // header, a size of 0x7FFFFFF9 gives 0x80000001 bytes and is refused.
  const std::size_t blob = blob_header_size(version, size) + size;
  if (blob <= kMaxMessageSize) return ok_status();
  return Error(ErrorKind::UnsupportedOperation,
               "the encoded " + std::string(what) + " would take " + std::to_string(blob) + " bytes, more than the " +
                   std::to_string(kMaxMessageSize) + " bytes a Protocol Buffers message can hold");
}

Result<std::string> encode_blob(std::string_view what, std::size_t size, const MessageWriter& write,
                                std::uint32_t version, std::optional<bool> compress,
                                std::optional<std::int32_t> level) {
  OV_CHECK(check_blob_size(what, version, size));
  if (!compress.value_or(false)) {
    const std::size_t header = blob_header_size(version, size);
    // Header and message share one buffer allocated at their exact total size; the sink fills it
    // in place.
    std::string out(header + size, '\0');
    wire::SpanSink sink(out);
    wire::write_piece(sink, header, [&](wire::WireWriter& w) { write_blob_header(w, version, size); });
    write(sink);
    sink.finish();
    return out;
  }
  ZstdSink sink(level.value_or(3), size, kHeadroom);
  write(sink);
  // A writer that wrote other than the measured size is an internal failure, checked before
  // `finish`.
  if (sink.written() != size) fail("encoded size differs from the measured size");
  OV_TRY(std::string frame, std::move(sink).finish());
  return wrap_frame(std::move(frame), version);
}

Result<std::string> encode_blob(std::string message, std::uint32_t version,
                                std::optional<bool> compress, std::optional<std::int32_t> level) {
  OV_CHECK(check_blob_size("message", version, message.size()));
  if (!compress.value_or(false)) {
    wire::WireWriter w(blob_header_size(version, message.size()) + message.size());
    write_blob_header(w, version, message.size());
    w.raw(message);
    return std::move(w).finish();
  }
  // Compressing behind the headroom lets `wrap_frame` put the headers in front without copying the
  // frame.
  OV_TRY(std::string out, zstd_compress(message, level.value_or(3), kHeadroom));
  message = std::string();
  return wrap_frame(std::move(out), version);
}

std::size_t blob_header_size(std::uint32_t version, std::size_t size) {
  const std::size_t inner = wire::bytes_field_size(2, size);
  // `inner` is the whole inner field 2; wrapping it in the outer field 2 and subtracting the
  // message leaves only header bytes.
  return wire::varint_field_size(1, version) + wire::bytes_field_size(2, inner) - size;
}

void write_blob_header(wire::WireWriter& w, std::uint32_t version, std::size_t size) {
  w.varint_field(1, version);
  if (size == 0) return;
  const std::size_t inner = wire::record_size(2, size);
  w.key(2, wire::WireType::LengthDelimited);
  w.varint(inner);
  w.key(2, wire::WireType::LengthDelimited);
  w.varint(size);
}

VersionedPayload read_versioned(std::string_view input) {
  Envelope env;
  // Input that is not an envelope is copied whole, with no version.
  if (!parse_envelope(input, env)) return VersionedPayload{std::string(input), std::nullopt};
  // The stored version is read as its low 32 bits.
  const auto stored = static_cast<std::uint32_t>(env.field1);
  return VersionedPayload{std::string(env.field2), check_version(stored)};
}

Decoded<VersionedPayload> read_compressed(VersionedPayload in) {
  Envelope env;
  if (!parse_envelope(in.payload, env)) return in;
  // Any non-zero flag counts as compressed, not only 1.
  if (env.field1 != 0) {
    OV_DECODED_TRY(std::string out, zstd_decompress(env.field2));
    return VersionedPayload{std::move(out), in.version};
  }
  return VersionedPayload{std::string(env.field2), in.version};
}

StoredMessage read_stored_message(std::string_view input) {
  StoredMessage out;
  std::string_view payload = input;
  Envelope outer;
  // Only an outer envelope that parses sets the version; otherwise the inner parse looks at the
  // whole input.
  if (parse_envelope(input, outer)) {
    out.version = check_version(static_cast<std::uint32_t>(outer.field1));
    payload = outer.field2;
  }
  Envelope inner;
  if (!parse_envelope(payload, inner)) {
    out.data = payload;
  } else {
    out.data = inner.field2;
    out.compressed = inner.field1 != 0;
  }
  return out;
}

Decoded<BlobPayload> read_envelopes_in_place(std::string_view input) {
  const StoredMessage stored = read_stored_message(input);
  BlobPayload out;
  out.version = stored.version;
  // Uncompressed, the result views the input without a copy; compressed, the bytes are
  // decompressed into the result, and a zstd failure comes back as a `Decoded` failure.
  if (!stored.compressed) {
    out.stored = stored.data;
    return out;
  }
  OV_DECODED_TRY(out.decompressed, zstd_decompress(stored.data));
  out.compressed = true;
  return out;
}

Decoded<VersionedPayload> read_envelopes(std::string_view input) {
  OV_DECODED_TRY(BlobPayload p, read_envelopes_in_place(input));
  // The stored view is copied here or the decompressed bytes are moved, so each byte is copied
  // once.
  if (p.compressed) return VersionedPayload{std::move(p.decompressed), p.version};
  return VersionedPayload{std::string(p.stored), p.version};
}

}  // namespace ov
