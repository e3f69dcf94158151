#include "serializer/envelope.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "error/internal_failure.h"

namespace ov {
namespace {

std::size_t varint_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// One pass over a protobuf message with the two fields of an envelope:
// field 1 a varint, field 2 bytes. Unknown fields are skipped; any malformed
// input makes `parse` fail.
class EnvelopeReader {
 public:
  explicit EnvelopeReader(std::string_view in) : in_(in) {}

  bool parse() {
    while (pos_ < in_.size()) {
      std::uint64_t key = 0;
      if (!varint(key) || key > 0xFFFFFFFFull) return false;
      const std::uint32_t wire = key & 7;
      const std::uint64_t field = key >> 3;
      if (wire > 5 || field == 0) return false;
      if (field == 1) {
        if (wire != 0 || !varint(field1_)) return false;
        has_field1_ = true;
      } else if (field == 2) {
        if (wire != 2 || !bytes(field2_)) return false;
      } else if (!skip(wire, static_cast<std::uint32_t>(field), 0)) {
        return false;
      }
    }
    return true;
  }

  std::uint64_t field1() const { return field1_; }
  bool has_field1() const { return has_field1_; }
  std::string_view field2() const { return field2_; }

 private:
  bool varint(std::uint64_t& out) {
    out = 0;
    for (int i = 0; i < 10; ++i) {
      if (pos_ >= in_.size()) return false;
      const auto b = static_cast<std::uint8_t>(in_[pos_++]);
      if (i == 9 && b > 1) return false;  // past 64 bits
      out |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }

  bool bytes(std::string_view& out) {
    std::uint64_t len = 0;
    if (!varint(len) || len > in_.size() - pos_) return false;
    out = in_.substr(pos_, static_cast<std::size_t>(len));
    pos_ += static_cast<std::size_t>(len);
    return true;
  }

  bool fixed(std::size_t n) {
    if (n > in_.size() - pos_) return false;
    pos_ += n;
    return true;
  }

  // Skips one field; groups end at their matching end key, nested at most 100 deep.
  bool skip(std::uint32_t wire, std::uint32_t field, int depth) {
    std::uint64_t ignored = 0;
    std::string_view ignored_bytes;
    switch (wire) {
      case 0: return varint(ignored);
      case 1: return fixed(8);
      case 2: return bytes(ignored_bytes);
      case 5: return fixed(4);
      case 3: {
        if (depth >= 100) return false;
        while (true) {
          std::uint64_t key = 0;
          if (!varint(key) || key > 0xFFFFFFFFull) return false;
          const std::uint32_t w = key & 7;
          const std::uint64_t f = key >> 3;
          if (w > 5 || f == 0) return false;
          if (w == 4) return f == field;
          if (!skip(w, static_cast<std::uint32_t>(f), depth + 1)) return false;
        }
      }
      default: return false;  // an end-group key on its own
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::uint64_t field1_ = 0;
  bool has_field1_ = false;
  std::string_view field2_;
};

std::string envelope(std::uint64_t field1, std::string_view data) {
  std::size_t size = 0;
  if (field1 != 0) size += 1 + varint_size(field1);
  if (!data.empty()) size += 1 + varint_size(data.size()) + data.size();
  std::string out;
  out.reserve(size);
  if (field1 != 0) {
    out.push_back(0x08);
    put_varint(out, field1);
  }
  if (!data.empty()) {
    out.push_back(0x12);
    put_varint(out, data.size());
    out.append(data);
  }
  return out;
}

struct CctxDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

Result<std::string> zstd_compress(std::string_view message, int level) {
  std::unique_ptr<ZSTD_CCtx, CctxDeleter> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::bad_alloc();
  std::size_t r = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(r)) return error_from_io(ZSTD_getErrorName(r));
  std::string out;
  out.resize(ZSTD_compressBound(message.size()));
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  ZSTD_inBuffer input{message.data(), message.size(), 0};
  while (true) {
    r = ZSTD_compressStream2(cctx.get(), &output, &input, ZSTD_e_end);
    if (ZSTD_isError(r)) return error_from_io(ZSTD_getErrorName(r));
    if (r == 0) break;
    out.resize(out.size() * 2);
    output.dst = out.data();
    output.size = out.size();
  }
  out.resize(output.pos);
  return out;
}

}  // namespace

FormatVersion check_version(std::uint32_t stored) {
  if (stored == 0) return FormatVersion::V0;
  if (stored == 1) return FormatVersion::V1;
  fail("unkown version");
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
    message = std::string();
    return encode_ser_compressed(true, frame);
  }
  return encode_ser_compressed(false, message);
}

Result<std::string> encode_blob(std::string message, std::uint32_t version,
                                std::optional<bool> compress, std::optional<std::int32_t> level) {
  OV_TRY(std::string inner, compress_payload(std::move(message), compress, level));
  return encode_ser_versioned(version, inner);
}

VersionedPayload read_versioned(std::string_view input) {
  EnvelopeReader reader(input);
  if (!reader.parse()) return VersionedPayload{std::string(input), std::nullopt};
  // The stored version is read as its low 32 bits.
  const auto stored = static_cast<std::uint32_t>(reader.field1());
  return VersionedPayload{std::string(reader.field2()), check_version(stored)};
}

std::variant<VersionedPayload, DecompressionError> read_compressed(VersionedPayload in) {
  EnvelopeReader reader(in.payload);
  if (!reader.parse()) return in;
  if (reader.field1() != 0) {
    auto out = zstd_decompress(reader.field2());
    if (auto* e = std::get_if<DecompressionError>(&out)) return std::move(*e);
    return VersionedPayload{std::move(std::get<std::string>(out)), in.version};
  }
  return VersionedPayload{std::string(reader.field2()), in.version};
}

std::variant<std::string, DecompressionError> zstd_decompress(std::string_view frame,
                                                              std::size_t cap) {
  std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx(ZSTD_createDCtx());
  if (!dctx) throw std::bad_alloc();
  std::string out;
  // Start from what the frame claims, bounded by the cap and by a modest
  // first guess, so a lying header cannot demand the memory up front.
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  std::size_t initial = ZSTD_DStreamOutSize();
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR) {
    if (declared > cap) return DecompressionError{"decompressed data exceeds the size limit"};
    initial = std::min<std::size_t>(static_cast<std::size_t>(declared) + 1, std::size_t{1} << 20);
  }
  out.resize(std::max<std::size_t>(initial, 1));
  ZSTD_inBuffer input{frame.data(), frame.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  std::size_t hint = 1;
  while (true) {
    if (output.pos == output.size) {
      if (out.size() >= cap) return DecompressionError{"decompressed data exceeds the size limit"};
      out.resize(std::min(cap, out.size() * 2));
      output.dst = out.data();
      output.size = out.size();
    }
    hint = ZSTD_decompressStream(dctx.get(), &output, &input);
    if (ZSTD_isError(hint)) return DecompressionError{ZSTD_getErrorName(hint)};
    // All input taken and room left: zstd has written everything it can.
    if (input.pos == input.size && output.pos < output.size) break;
  }
  // A non-zero hint means the last frame wants more input than there is.
  if (hint != 0) return DecompressionError{"incomplete zstd frame: data is truncated"};
  out.resize(output.pos);
  return out;
}

}  // namespace ov
