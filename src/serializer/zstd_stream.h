// zstd decompression handed out piece by piece, for readers that need not
// hold the whole message: the pieces, joined, are exactly the bytes
// `zstd_decompress` returns for the same input, and the stream fails
// wherever that function fails (a corrupt or truncated frame, trailing bytes
// that are no frame, output beyond the cap). zstd checks less when it writes
// in pieces than when a whole frame fits its output: a frame whose content
// differs from the size it declares passes in pieces, so the stream checks
// that itself, and fails even where the whole-record read (whose buffer may
// not hold such a frame either) lets it pass. zstd also words some failures
// by the room it has. A reader that must end exactly as the whole-record
// read does reads the input that way once the stream has failed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serializer/envelope.h"

struct ZSTD_DCtx_s;

namespace ov {

// The size of the pieces: a few zstd blocks, still within the cache
// (bench/core/serializer/message_bench.cpp BM_ModelDecodeZstdStreamed:
// 2^16 was 5% slower, 2^20 no faster).
inline constexpr std::size_t kStreamWindow = std::size_t{1} << 18;

class ZstdStream {
 public:
  // Pieces of at most `window` bytes (tests make them tiny, to cut
  // everything a reader meets at every byte).
  explicit ZstdStream(std::string_view frame, std::size_t cap = kDecompressionCap,
                      std::size_t window = kStreamWindow);
  ~ZstdStream();
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;

  // The next piece of output, valid until the next call; empty once the
  // stream has ended, whole or failed.
  std::string_view next();
  // Why the stream ended early; none while it runs and after a whole end.
  const std::optional<DecompressionError>& error() const { return error_; }

 private:
  struct DctxDeleter {
    void operator()(ZSTD_DCtx_s* d) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, DctxDeleter> dctx_;
  std::string_view frame_;
  std::size_t in_pos_ = 0;
  std::size_t cap_;
  std::size_t total_ = 0;
  std::size_t window_size_;
  std::unique_ptr<char[]> window_;
  // The frame being read: the size it declares (or none) and `total_` at
  // its start; none begun between frames.
  unsigned long long frame_declared_ = 0;
  std::size_t frame_start_ = 0;
  bool in_frame_ = false;
  bool done_ = false;
  std::optional<DecompressionError> error_;
};

}  // namespace ov
