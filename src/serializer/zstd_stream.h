// zstd decompression, whole or handed out piece by piece, by one loop with
// the same end rules either way: success once all input is taken and the
// last frame is complete; "truncated" once all input is taken, zstd has no
// more to write and the frame is not complete; the cap once output has
// reached it and zstd is to be called again. Only the output differs: one
// buffer grown as needed (`zstd_decompress`), or one fixed window handed out
// (`ZstdStream`), for readers that need not hold the whole message; joined,
// the pieces are exactly the bytes `zstd_decompress` returns.
// zstd checks less when it writes in pieces than when a whole frame fits its
// output: a frame whose content differs from the size it declares passes in
// pieces, so the windowed form checks that itself, and fails even where the
// whole read (whose buffer may not hold such a frame either) lets it pass.
// zstd also words some failures by the room it has. A reader that must end
// exactly as the whole-record read does reads the input that way once the
// stream has failed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serializer/decoded.h"

struct ZSTD_DCtx_s;

namespace ov {

// The most output any decompression here writes.
inline constexpr std::size_t kDecompressionCap = std::size_t{1} << 32;

// zstd decompression of a whole input into a buffer grown as needed, refusing
// output beyond `cap` bytes and truncated frames.
Decoded<std::string> zstd_decompress(std::string_view frame, std::size_t cap = kDecompressionCap);

// The loop both forms share, one zstd call at a time; the caller gives the
// room for each call (none once its output has reached the cap).
class ZstdLoop {
 public:
  // `hold_to_declared`: each frame's content is held to the size its header
  // declares (the windowed form, where zstd does not check it).
  ZstdLoop(std::string_view frame, std::size_t cap, bool hold_to_declared);
  ~ZstdLoop();
  ZstdLoop(const ZstdLoop&) = delete;
  ZstdLoop& operator=(const ZstdLoop&) = delete;

  // One zstd call writing into `room` bytes at `dst`; the bytes it wrote,
  // which a failing call drops. No room is the cap: the output has reached
  // it and zstd is to be called again (each form says when that is: the
  // whole buffer full at the cap, or the window's share of the cap spent).
  std::size_t step(char* dst, std::size_t room);
  bool done() const { return done_; }
  // The bytes written so far.
  std::size_t total() const { return total_; }
  // How the loop ended; only once `done()`.
  Decoded<Unit> end() &&;

 private:
  void stop(std::string text);
  struct DctxDeleter {
    void operator()(ZSTD_DCtx_s* d) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, DctxDeleter> dctx_;
  std::string_view frame_;
  std::size_t in_pos_ = 0;
  std::size_t total_ = 0;
  bool hold_to_declared_;
  // The frame being read: the size it declares (or none) and `total_` at
  // its start; none begun between frames.
  unsigned long long frame_declared_ = 0;
  std::size_t frame_start_ = 0;
  bool in_frame_ = false;
  bool done_ = false;
  std::optional<DecompressionError> failure_;
};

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

  // The next piece of output, valid until the next call; empty once the
  // stream has ended, whole or failed.
  std::string_view next();
  // Reads the rest, dropping it, and answers how the stream ended: whole,
  // or zstd's failure as `zstd_decompress` words it for the same room.
  Decoded<Unit> finish() &&;

 private:
  ZstdLoop loop_;
  std::size_t cap_;
  std::size_t window_size_;
  std::unique_ptr<char[]> window_;
};

}  // namespace ov
