/*
 * Tests the blob envelope. encode_blob wraps a message in an optional version header and an
 * optional zstd compression layer. The layers come off again through read_versioned followed by
 * read_compressed, or through read_envelopes in a single pass. Cases cover round trips over
 * versions, compression settings and levels, and writing a message in pieces through a PieceSink.
 * They also cover the message size limit, lenient fallback on bytes that are not an envelope, and
 * the decompression cap of both the whole zstd_decompress and the streaming ZstdStream.
 */
#include "serializer/envelope.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <memory>
#include <string>

#include "serializer/zstd_stream.h"

namespace ov {
namespace {

// Builds a string from byte values given as ints, casting each to char so that values above 127
// fit.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// One round-trip case; compress and level are optional so the cases can also leave them unset.
struct BlobCase {
  std::uint32_t version;
  std::optional<bool> compress;
  std::optional<std::int32_t> level;
  std::size_t message_size;
};

class EnvelopeRoundTrip : public ::testing::TestWithParam<BlobCase> {};

TEST_P(EnvelopeRoundTrip, ReadsBackMessageAndVersion) {
  const BlobCase& c = GetParam();
  std::string message;
  // The bytes follow the repeating pattern i * 7 mod 251, so every byte value stays below 251 and
  // the message is not constant.
  for (std::size_t i = 0; i < c.message_size; ++i) message.push_back(static_cast<char>(i * 7 % 251));
  Result<std::string> blob = encode_blob(message, c.version, c.compress, c.level);
  ASSERT_TRUE(blob.ok());
  // Only version 1 blobs are checked for a fixed two-byte start; version 0 blobs are checked only
  // by reading them back.
  if (c.version == 1) {
    EXPECT_EQ(blob->substr(0, 2), bytes({0x08, 0x01}));
  }
  // Reading in two steps: read_versioned takes off the version layer and read_compressed the
  // compression layer.
  auto read = read_compressed(read_versioned(*blob));
  auto& payload = read.value();
  EXPECT_EQ(payload.payload, message);
  ASSERT_TRUE(payload.version.has_value());
  EXPECT_EQ(static_cast<int>(*payload.version), static_cast<int>(c.version));
  // The one-pass reader must agree with the two steps on both the payload and the version.
  auto one_pass = read_envelopes(*blob);
  EXPECT_EQ(one_pass->payload, message);
  EXPECT_EQ(one_pass->version, payload.version);
}

TEST(Envelope, OnePassReaderAgreesWithTheTwoSteps) {
  // The inputs mix well-formed and malformed data, including an empty string; for each one, the
  // one-pass and two-step readers must give the same result.
  for (const std::string& raw : {bytes({0x0A, 0x03, 'a', 'b', 'c'}), bytes({0x12, 0x05, 'a'}), std::string(),
                                 bytes({0x08, 0x01, 0x12, 0x03, 0x12, 0x01, 'q'}), bytes({0x12, 0x02, 0x0A, 0x00})}) {
    auto two = read_compressed(read_versioned(raw));
    auto one = read_envelopes(raw);
    EXPECT_EQ(one->payload, two->payload);
    EXPECT_EQ(one->version, two->version);
  }
  // A version layer around data that is marked compressed but is not zstd must surface as a
  // decompression error from the one-pass reader as well.
  EXPECT_NE(read_envelopes(encode_ser_versioned(0, encode_ser_compressed(true, "junk"))).decompression_error(), nullptr);
}

TEST(Envelope, DirectHeadersMatchTheWrappers) {
  for (std::uint32_t version : {0u, 1u}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{300}}) {
      std::string message(n, 'm');
      // The writer is sized from blob_header_size plus the message, so the header and the message
      // fill it exactly.
      wire::WireWriter w(blob_header_size(version, n) + n);
      // Writing the header directly and then the raw message must give the same bytes as
      // encode_blob without compression, for each version and for empty, short and longer
      // messages.
      write_blob_header(w, version, n);
      w.raw(message);
      EXPECT_EQ(std::move(w).finish(), encode_blob(message, version, false, std::nullopt).value());
    }
  }
}

// The cases mix versions, compression on, off and unset, and levels that are unset, negative, low
// and high. Message sizes run from empty to 200000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeRoundTrip,
    ::testing::Values(BlobCase{0, true, std::nullopt, 300}, BlobCase{0, false, 3, 300},
                      BlobCase{0, std::nullopt, 3, 1}, BlobCase{1, true, 19, 5000},
                      BlobCase{1, false, std::nullopt, 0}, BlobCase{0, true, -5, 0},
                      BlobCase{1, true, 1, 200000}));

TEST(Envelope, ExactBytesOfUncompressedLayoutZero) {
  std::string message(300, 'm');
  Result<std::string> blob = encode_blob(message, 0, false, std::nullopt);
  ASSERT_TRUE(blob.ok());
  // The uncompressed blob adds six header bytes to the 300-byte message.
  EXPECT_EQ(blob->size(), 306u);
  EXPECT_EQ(blob->substr(0, 6), bytes({0x12, 0xAF, 0x02, 0x12, 0xAC, 0x02}));
}

// A message written in pieces of every size gives the blob of the message
// written whole: uncompressed, and compressed by zstd as one frame.
TEST(Envelope, PiecesGiveTheBlobOfTheWholeMessage) {
  std::string message;
  // The message is 700000 bytes, built in runs of 1000: 600 zero bytes followed by 400 patterned
  // ones.
  for (std::size_t i = 0; i < 700000; ++i) message.push_back(static_cast<char>(i % 1000 < 600 ? 0 : i * 13 % 251));
  // Piece sizes range from one byte to the whole message; 4096 and 300000 do not divide 700000, so
  // their last piece is shorter.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{300000}, message.size()}) {
    // The write callback hands each piece to write_piece together with its size and a writer
    // callback that copies it raw.
    auto write = [&](wire::PieceSink& sink) {
      for (std::size_t at = 0; at < message.size(); at += piece) {
        const std::string_view part = std::string_view(message).substr(at, piece);
        wire::write_piece(sink, part.size(), [&](wire::WireWriter& w) { w.raw(part); });
      }
    };
    for (std::optional<bool> compress : {std::optional<bool>(false), std::optional<bool>(true)}) {
      for (std::uint32_t version : {0u, 1u}) {
        // The piecewise overload takes a label, the total size declared up front, and the
        // callback. Its blob must equal the one from the whole-message overload for each piece
        // size, compression setting and version.
        EXPECT_EQ(encode_blob("message", message.size(), write, version, compress, 5).value(),
                  encode_blob(message, version, compress, 5).value())
            << piece << " " << *compress << " " << version;
      }
    }
  }
}

TEST(Envelope, BlobsPastTheMessageLimitAreRefused) {
  // The headers take as many bytes a little below the limit as at it.
  const std::size_t largest = kMaxMessageSize - blob_header_size(0, kMaxMessageSize);
  EXPECT_TRUE(check_blob_size("model", 0, largest).ok());
  Status past = check_blob_size("model", 0, largest + 1);
  ASSERT_FALSE(past.ok());
  // The error text names the label passed in and reports the total blob size, one byte past the
  // 2147483647 limit.
  EXPECT_EQ(past.error().message(),
            "unsupported operation: the encoded model would take 2147483648 bytes, more than the 2147483647 bytes "
            "a Protocol Buffers message can hold");
  EXPECT_EQ(past.error().kind(), ErrorKind::UnsupportedOperation);
  // Refused before `write` is called.
  auto never = [](wire::PieceSink&) { FAIL() << "written"; };
  // A declared size of 2^33 must be refused without invoking the write callback, which fails the
  // test if it is ever reached.
  EXPECT_FALSE(encode_blob("model", std::size_t{1} << 33, never, 0, true, 3).ok());
}

TEST(Envelope, EmptyMessages) {
  // An empty version-0 message without compression encodes to no bytes at all, while version 1
  // still writes its header.
  EXPECT_EQ(encode_blob("", 0, false, std::nullopt).value(), "");
  EXPECT_EQ(encode_blob("", 1, false, std::nullopt).value(), bytes({0x08, 0x01}));
  // Reading no bytes gives version V0 rather than an unknown version.
  VersionedPayload p = read_versioned("");
  EXPECT_EQ(p.payload, "");
  EXPECT_EQ(p.version, FormatVersion::V0);
}

TEST(Envelope, LenientReading) {
  // A message whose first field is length-delimited with a bad field number
  // clash: field 1 with wire type 2 is not an envelope.
  std::string raw = bytes({0x0A, 0x03, 'a', 'b', 'c'});
  // Bytes that are not an envelope come back unchanged as the payload, with no version.
  VersionedPayload p = read_versioned(raw);
  EXPECT_EQ(p.payload, raw);
  EXPECT_FALSE(p.version.has_value());
  // read_compressed also passes such a payload through unchanged.
  auto inner = read_compressed(p);
  EXPECT_EQ(inner->payload, raw);
}

TEST(Envelope, VersionTruncatedToLow32Bits) {
  // 2^32 + 1 as a varint.
  std::string blob = bytes({0x08, 0x81, 0x80, 0x80, 0x80, 0x10});
  // The version varint holds more than 32 bits; only its low 32 bits are kept, which gives 1.
  EXPECT_EQ(read_versioned(blob).version, FormatVersion::V1);
}

TEST(Envelope, UnknownVersionIsInternalFailure) {
  // A version number outside FormatVersion throws InputFailure instead of falling back.
  EXPECT_THROW(read_versioned(bytes({0x08, 0x02})), InputFailure);
}

TEST(Envelope, UnknownFieldsSkippedAndLastDataKept) {
  std::string blob = bytes({0x18, 0x05, 0x12, 0x01, 'x', 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x01, 'y',
                            0x2B, 0x08, 0x01, 0x2C});
  VersionedPayload p = read_versioned(blob);
  // The data field appears twice, and the second one, not the first, supplies the payload.
  EXPECT_EQ(p.payload, "y");
  EXPECT_EQ(p.version, FormatVersion::V0);
}

TEST(Envelope, MalformedEnvelopesFallBack) {
  for (const std::string& raw :
       {bytes({0x12, 0x05, 'a'}), bytes({0x0C}), bytes({0x08, 0x80}), bytes({0x07, 0x00}),
        bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}) {
    // Each malformed header makes read_versioned fall back to the whole input as the payload with
    // no version, instead of throwing.
    VersionedPayload p = read_versioned(raw);
    EXPECT_EQ(p.payload, raw);
    EXPECT_FALSE(p.version.has_value());
  }
}

TEST(Envelope, BadZstdDataIsADecompressionError) {
  std::string inner = encode_ser_compressed(true, "not a zstd frame");
  // The payload is handed over as V0 directly, so read_compressed is tested on its own.
  auto r = read_compressed(VersionedPayload{inner, FormatVersion::V0});
  ASSERT_NE(r.decompression_error(), nullptr);
  // Only a non-empty error text is required, not any particular wording.
  EXPECT_FALSE(r.decompression_error()->text.empty());
}

// A frame of `n` bytes of text, declaring its size or not.
std::string frame_of(std::size_t n, bool declares_size) {
  std::string content(n, '\0');
  // The content is a letter pattern, so the frame decompresses to exactly n known bytes.
  for (std::size_t i = 0; i < n; ++i) content[i] = static_cast<char>('a' + i * 7 % 26);
  // The unique_ptr frees the context when the function returns.
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  // With contentSizeFlag set to 0, the content size is left out of the frame header, so a
  // decompressor cannot size its buffer from it.
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, declares_size ? 1 : 0);
  // ZSTD_compressBound leaves room for the worst case; the string is then cut down to the length
  // that ZSTD_compress2 returns.
  std::string frame(ZSTD_compressBound(n), '\0');
  frame.resize(ZSTD_compress2(cctx.get(), frame.data(), frame.size(), content.data(), n));
  return frame;
}

// The windowed form's pieces joined, or its failure.
Decoded<std::string> decompress_windowed(std::string_view frame, std::size_t cap) {
  ZstdStream z(frame, cap);
  std::string out;
  // next() is called until it returns an empty piece; finish() then reports whether the stream
  // succeeded.
  for (std::string_view piece = z.next(); !piece.empty(); piece = z.next()) out += piece;
  // OV_DECODED_TRY returns a failure from finish() as this function's result, so a breach of the
  // cap surfaces the same way it does from zstd_decompress.
  OV_DECODED_TRY(Unit whole, std::move(z).finish());
  (void)whole;
  return out;
}

// Both forms refuse a frame past the cap, whether it declares its size or
// not, and whether the cap lies below zstd's first output step (128 KiB) or
// past it, where the whole form's buffer grows. At caps of no byte and of
// one, a frame of no declared size gets no more room than the cap from the
// start: a first buffer of one byte at cap 0 would hold a byte past it.
TEST(Envelope, DecompressionHonoursTheCap) {
  struct Case {
    std::size_t size;
    bool declares_size;
    std::size_t cap;
  };
  const Case cases[] = {
      {100000, true, 1000},    {100000, false, 1000},   {100000, false, 99999},  {100000, false, 100000},
      {250000, true, 200000},  {250000, false, 200000}, {250000, false, 249999}, {250000, false, 250000},
      {250000, true, 250000},  {1, false, 0},           {100000, false, 0},      {1, false, 1},
      {2, false, 1},           {100000, false, 1},      {1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.declares_size ? " declared" : " undeclared") + ", cap " +
                 std::to_string(c.cap));
    const std::string frame = frame_of(c.size, c.declares_size);
    // This assert confirms that the frame declares its size, or does not, as the case says, so
    // each case tests the path it names.
    ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()) == ZSTD_CONTENTSIZE_UNKNOWN, !c.declares_size);
    // Both forms get the same frame and cap, and both are held to the same expectations.
    for (const Decoded<std::string>& out : {zstd_decompress(frame, c.cap), decompress_windowed(frame, c.cap)}) {
      if (c.size <= c.cap) {
        // Within the cap the full content must come back; a failure counts as size 0, so the check
        // reports it as a mismatch.
        EXPECT_EQ(out.ok() ? out->size() : 0, c.size);
      } else {
        const DecompressionError* e = out.decompression_error();
        // Over the cap, both forms must fail with exactly this text.
        EXPECT_EQ(e != nullptr ? e->text : "no error", "decompressed data exceeds the size limit");
      }
    }
  }
  const std::string frame = frame_of(100000, true);
  // A frame cut short by three bytes and an empty input must both fail as decompression errors
  // when called without a cap.
  EXPECT_NE(zstd_decompress(frame.substr(0, frame.size() - 3)).decompression_error(), nullptr);
  EXPECT_NE(zstd_decompress("").decompression_error(), nullptr);
}

}  // namespace
}  // namespace ov
